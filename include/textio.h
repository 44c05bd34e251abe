// Text input and output shared by every file reader and writer: a whole-file
// line reader, the fast number parser (std::from_chars) and a buffered writer
// whose number formats give printf's exact text. Outputs are written to a
// temporary file in the same directory and renamed into place on commit, so a
// failed run never leaves a half-written file under the final name.
#ifndef LATTIVOX_TEXTIO_H
#define LATTIVOX_TEXTIO_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Longest line (without its line feed) and file name the program accepts.
constexpr std::size_t kMaxLine = 1023;

// printf into a std::string.
std::string strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// --- errors -------------------------------------------------------------------
// Every error that ends a run goes through the helpers below. They throw a
// Failure; `main` catches it, removes the temporary files of unfinished
// outputs, prints the message on its channel and returns the status. Tests
// catch Failure directly instead of running a subprocess.
struct Failure : std::exception {
  enum class Channel { out, err };
  std::string message;  // printed as is (it carries its own line end)
  int status = 1;       // process exit status
  Channel channel = Channel::out;
  Failure(std::string m, int s, Channel c) : message(std::move(m)), status(s), channel(c) {}
  const char *what() const noexcept override { return message.c_str(); }
};

class TextReader;
// Fatal input error: message on standard output, status 1.
[[noreturn]] void fatal(const std::string &message);
// The same with a status of its own (the 255 of the conversion options and --del).
[[noreturn]] void fatal_status(const std::string &message, int status);
// Fatal input error whose message belongs on standard error, status 1.
[[noreturn]] void fatal_stderr(const std::string &message);
// Fatal error in perror's form on standard error: "<what>: <system error>\n".
[[noreturn]] void fatal_perror(const char *what);
// Fatal error at the reader's current line: "Error: <what> (<file>, line <n>).\n".
[[noreturn]] void fatal_at(const TextReader &in, const std::string &what);
// The same at line `line` of the file `name` (a file read in parts).
[[noreturn]] void fatal_at(const std::string &name, long line, const std::string &what);
// A broken assumption of the program itself (a table without the entry it
// must have): "Internal error: <what>\n" on standard error, status 70.
[[noreturn]] void internal_error(const std::string &what);
// An input file that is not there, in the spelling its command has always
// printed (callers and scripts match these texts). Every such message is
// built by missing_text; a new command takes Missing::upper.
enum class Missing {
  upper,      // "<name> IS NOT EXIST!\n": the input and analysis commands (fatal, or
              //   perror's form on standard error for the INCAR, DOSCAR and POSCAR of
              //   --dos and --band); printed and gone on by copy_file and get_energy
  lower,      // "<name> is not exist!\n": --cif2pos, --pos2cif, the CHGCAR readers,
              //   --del, --vol and --atom (status 255)
  bare,       // "<name> is not exist\n": the matrix file of the unfolding commands
  error_the,  // "ERROR!The <name> is not exist!\n": the structure family (its running
              //   record; standard error for --ufix, output for --cartes, --direct)
  in,         // "<name> in not exist!\n": the OUTCAR of --db
};
std::string missing_text(const std::string &name, Missing spelling = Missing::upper);
// Ends the run with missing_text on standard output, status 1 (as fatal).
[[noreturn]] void missing_input(const std::string &name, Missing spelling = Missing::upper);
// A problem the run goes on after: the message on standard error.
void warn(const std::string &message);
// perror's text: "<what>: <system error of errno>\n".
std::string perror_text(const char *what);
// The system's reason for the last call that failed (strerror of errno, or
// of the error given: "No space left on device", "Permission denied"): the
// "(<reason>)" after the file's name in the messages on a file that cannot
// be written.
const char *system_reason(int error = errno);
// A request refused after its option form matched: nothing (more) is written
// and the run ends with status 1 (a Failure, like the fatal helpers). Without a
// running record the message goes to standard output. With one (the structure
// family's "structure_operator") the message and the record's separator line
// are appended to it and the message is also shown on standard error; `shown`
// replaces it on the terminal where the two differ.
[[noreturn]] void refuse(const std::string &message);
[[noreturn]] void refuse(const std::string &record, const std::string &message);
[[noreturn]] void refuse(const std::string &record, const std::string &message, const std::string &shown);
// Ends the run with status 1 after the messages already printed (a table that
// could not be written among several that were, a selection word refused by
// the shared selection reader).
[[noreturn]] void stop_after_message();
// Prints a caught Failure on its channel, removes the temporaries of open
// writers and gives the status to return; `main`'s one error exit.
int report_failure(const Failure &f);

// --- large arrays ---------------------------------------------------------------
// Memory for a large array its user fills completely (a file's bytes, a
// DOSCAR's values): not zeroed first, and on 2 MB pages where the system
// offers them, so that it is first written - on whatever thread - with few
// page faults. make_large throws std::bad_alloc when memory is short.
struct LargeFree {
  void operator()(void *p) const;
};
template <class T>
using LargeArray = std::unique_ptr<T[], LargeFree>;
void *allocate_large(std::size_t bytes);
template <class T>
LargeArray<T> make_large(std::size_t n) {
  if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
  return LargeArray<T>(static_cast<T *>(allocate_large(n * sizeof(T))));
}
// The same memory for a std::vector of plain numbers whose growth leaves the
// new elements unset (resize(n) writes nothing; resize(n, x) and the other
// forms still set them): a grid the readers' threads fill in parts.
template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U> &) {}
  T *allocate(std::size_t n) { return static_cast<T *>(allocate_large(n * sizeof(T))); }
  void deallocate(T *p, std::size_t) { LargeFree()(p); }
  template <class U>
  void construct(U *p) { ::new (static_cast<void *>(p)) U; }
  template <class U, class... A>
  void construct(U *p, A &&...a) { ::new (static_cast<void *>(p)) U(std::forward<A>(a)...); }
  template <class U>
  bool operator==(const LargeAllocator<U> &) const { return true; }
  template <class U>
  bool operator!=(const LargeAllocator<U> &) const { return false; }
};
template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// --- text and binary data ------------------------------------------------------
// One rule for every reader of text: a line holds no control byte but tab,
// vertical tab, form feed and carriage return (its line feed ends it), and no
// DEL. Any other (a NUL of a sparse or preallocated file's zeros, a damaged
// copy) is binary data, never the end of a number or a word: the line
// readers below stop at the first one and the run ends there, naming the
// file and the line (or the byte, past the lines counted).
inline bool is_control_byte(unsigned char c) { return (c < ' ' && (c < '\t' || c > '\r')) || c == 127; }
// The first line feed or control byte in [p, end); end when there is none.
// As fast as a search for the line feed alone.
const char *find_line_end(const char *p, const char *end);
// The first control byte of a text; null when there is none.
const char *find_control_byte(std::string_view text);
// The reason a line with control byte c is refused ("a control byte (\x00)
// where text belongs: the file holds binary data"), for readers that word
// their messages themselves.
std::string control_byte_text(unsigned char c);
// Ends the run at control byte c of the file name: at line `line`, or, with
// line 0 (a reader that counts no lines there), at the byte of file offset
// `offset`: "Error: <reason> (<file>, line <n>).\n", or "... (<file>, byte
// <offset + 1>).\n" (bytes counted from 1, as cmp counts them).
[[noreturn]] void refuse_control_byte(const std::string &name, long line, std::uint64_t offset, unsigned char c);

// A large file's bytes mapped into memory, read only, and unmapped when the
// mapping is dropped: reading costs no copy and no fresh memory. A file cut
// short by another program while it is mapped would end the run with a bus
// error; instead the run ends with "Error: <file> was cut short while it was
// read; nothing is written." on standard output, status 1, the temporaries of
// open writers removed.
class FileMapping {
public:
  FileMapping() = default;
  ~FileMapping() { reset(); }
  FileMapping(const FileMapping &) = delete;
  FileMapping &operator=(const FileMapping &) = delete;
  // Maps the first length bytes of the open file fd (named path in the
  // message); false when the system refuses (the caller reads the file then).
  bool map(int fd, std::size_t length, const std::string &path);
  void reset();
  const char *data() const { return data_; }
  // Lets the system drop the pages wholly before upto from this process's
  // memory (a scan that has passed them); read again, they come back.
  void release(const char *upto);

private:
  const char *data_ = nullptr;
  std::size_t size_ = 0;
  int slot_ = -1;  // its entry among the mappings a bus error is told from
};

// Whole file in memory with a line cursor; or, for the formats of short lines
// (POSCAR, CIF), read line by line in blocks.
class TextReader {
public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader &) = delete;
  TextReader &operator=(const TextReader &) = delete;
  // Reads the file; false when it cannot be opened or read. A file larger
  // than the machine's memory is a fatal error ("Error: not enough memory to
  // read <file>.").
  bool open(const std::string &path);
  // The same for a scan that goes through the file once, releasing what it
  // passed (the OUTCAR of a long run): a large file is mapped whatever its size.
  bool open_scan(const std::string &path);
  // Opens the file to be read line by line: blocks are read as getline asks
  // for lines, so nothing after the last line asked for is read, and a line
  // longer than max_line characters (its line end not counted) ends the run
  // with "Error: line longer than <max_line> characters (<file>, line <n>)."
  // before the rest of the file is read. False when it cannot be opened; a
  // path that is no regular file is refused as by read_file. Only getline,
  // line_number and name serve such a reader.
  bool open_lines(const std::string &path, std::size_t max_line);
  // Uses text already in memory (tests, in-memory conversions).
  void assign(std::string text, std::string name = "<text>");
  // From now on a line getline reaches that is longer than max_line
  // characters (its line end not counted) ends the run as open_lines says,
  // found without a scan beyond it (0: no limit): the header of a large file
  // that is no text of lines (a sparse file of zeros) is refused at once.
  void set_max_line(std::size_t max_line) { max_line_ = max_line; }
  // Next line without its line feed and without a carriage return before it
  // (files written on Windows); false at the end of the text. A control byte
  // in the line (see is_control_byte) ends the run, naming the line (or,
  // after a seek, the byte).
  bool getline(std::string_view &line);
  // The text from the cursor to the end.
  const char *cursor() const { return data_ + pos_; }
  // The text before upto will not be read again: a mapped file's pages there
  // leave this process's memory (a long scan stays small).
  void release(const char *upto) { map_.release(upto); }
  const char *end() const { return data_ + size_; }
  // The file offset of the text at p (p within the text held).
  std::uint64_t offset_of(const char *p) const { return consumed_ + static_cast<std::uint64_t>(p - data_); }
  // Text of the file taken past getline (a line or block a scan found, within
  // the text held) holds no control byte: one ends the run, naming its byte.
  void check_text(std::string_view taken) const;
  // Moves the cursor (within the text held); the lines passed are not
  // counted, so line_number() no longer tells the line of the cursor.
  void seek(const char *p) {
    pos_ = static_cast<std::size_t>(p - data_);
    lines_counted_ = false;
  }
  bool at_end() const { return pos_ >= size_; }
  int line_number() const { return line_; }
  const std::string &name() const { return name_; }
  std::size_t size() const { return size_; }

private:
  void reset(const std::string &name, std::size_t max_line);  // closes, empties, names
  bool open_whole(const std::string &path, bool any_size);     // open and open_scan
  bool more();  // line by line: reads the next block; false at the end of the file
  std::string text_;              // text given to assign, or the block held line by line
  LargeArray<char> file_;         // or the bytes of the file opened
  FileMapping map_;               // or, for a large file, its bytes mapped
  const char *data_ = text_.data();
  std::size_t size_ = 0;
  std::string name_;
  std::size_t pos_ = 0;
  int line_ = 0;
  std::FILE *fp_ = nullptr;  // line by line: the open file
  std::size_t max_line_ = 0;
  std::uint64_t consumed_ = 0;  // line by line: bytes of the file before data_
  bool lines_counted_ = true;   // line_ counts the lines before the cursor (no seek past some)
};

// A file read in large blocks, for files too big to hold whole (the OUTCAR of
// a long run): lines come one at a time with their bytes, line feed included
// (the file's last line may lack it) and a carriage return before it left out
// (files written on Windows). Memory stays near the block size (or the longest
// line). A line handed out stays valid until the next call.
class LineStream {
public:
  // Longest line accepted: a longer one ends the run (a file that is no text).
  static constexpr std::size_t kMaxStreamLine = 1u << 24;
  // The run's end at such a line: "Error: <path> holds a line longer than ...".
  [[noreturn]] static void refuse_long_line(const std::string &path);
  LineStream() = default;
  ~LineStream();
  LineStream(const LineStream &) = delete;
  LineStream &operator=(const LineStream &) = delete;
  // False when the file cannot be opened; a path that is no regular file is a
  // fatal error naming it, as for read_file.
  bool open(const std::string &path);
  // The next line; false at the end of the file. A control byte in it (see
  // is_control_byte) ends the run, naming the byte; so does one in a line
  // read on in search of its end.
  bool getline(std::string_view &line);
  // Moves on to the line that holds the next occurrence of key and hands it
  // out like getline; false (at the end of the file) when there is none. A
  // control byte in the lines passed over ends the run as in getline (binary
  // data that hides the key would have the search take a later line), unless
  // they are passed unchecked: a search through a whole long file whose
  // caller tells a missed line otherwise.
  enum class Passed { checked, unchecked };
  bool find_line(std::string_view key, std::string_view &line, Passed passed = Passed::checked);
  const std::string &name() const { return name_; }

private:
  bool refill();  // reads on; false when nothing is left after the cursor
  std::FILE *fp_ = nullptr;
  std::string name_;
  std::string buf_;
  std::uint64_t base_ = 0;  // file offset of buf_[0]
  std::size_t pos_ = 0;    // cursor
  std::size_t lines_ = 0;  // end of the whole lines held (after a line feed, or the data end at EOF)
  std::size_t fill_ = 0;   // end of the data held
  bool eof_ = false;
};

// The lines of one byte range [begin, end) of a file already open, read in
// slices with pread, so that several readers (one per thread) share one
// descriptor: every line that starts before end, whole (also when it runs
// past end). A line comes without its line feed and a carriage return before
// it, with its file offset, and stays valid until the next call. size is the
// file's length when opened; a file found shorter ends at its new end.
class RangeReader {
public:
  static constexpr std::size_t kSlice = 4u << 20;  // bytes read at a time
  // A line that runs on past the slice it starts in and is longer than
  // max_line (its line end not counted) stops the reader: failed() and
  // too_long() tell it, the caller words the message. Shorter slices are
  // not searched for long lines: the bound keeps memory small, it is no
  // check of every line's length.
  RangeReader(int fd, std::uint64_t begin, std::uint64_t end, std::uint64_t size, std::size_t max_line)
      : fd_(fd), end_(end), size_(size), max_line_(max_line), base_(begin), next_read_(begin) {}

  // The next line and its offset; false after the last one or on a failure.
  bool next(std::string_view &line, std::uint64_t &offset) {
    for (;;) {
      if (base_ + cur_ >= end_ || error_) return false;
      const char *s = buf_.get() + cur_;
      const char *nl = len_ > cur_ ? find_line_end(s, buf_.get() + len_) : nullptr;
      if (nl == buf_.get() + len_) {
        nl = nullptr;
      } else if (nl && *nl != '\n') {  // binary data: the reader stops at it
        error_ = true;
        control_byte_ = static_cast<unsigned char>(*nl);
        control_at_ = base_ + static_cast<std::uint64_t>(nl - buf_.get());
        return false;
      }
      if (!nl && next_read_ >= size_ && cur_ < len_) nl = buf_.get() + len_;  // last line, no line feed
      if (nl) {
        std::size_t n = static_cast<std::size_t>(nl - s);
        offset = base_ + cur_;
        cur_ += n + (cur_ + n < len_ ? 1 : 0);
        if (n > 0 && s[n - 1] == '\r') --n;
        line = std::string_view(s, n);
        return true;
      }
      if (next_read_ >= size_ || !fill()) return false;
    }
  }
  // A read failed, a line was longer than max_line or held a control byte.
  bool failed() const { return error_; }
  // The failure was a line longer than max_line (a file that is no text).
  bool too_long() const { return too_long_; }
  // The failure was a control byte (see is_control_byte): the line of text
  // that holds it is not handed out. control_at() is the byte's offset.
  bool control_byte() const { return control_at_ != kNoControl; }
  unsigned char control_byte_value() const { return control_byte_; }
  std::uint64_t control_at() const { return control_at_; }
  // File offset just after the last line returned.
  std::uint64_t position() const { return base_ + cur_; }

private:
  bool fill();  // moves the unread rest to the front and reads the next slice behind it
  int fd_;
  std::uint64_t end_, size_;
  std::size_t max_line_;
  std::uint64_t base_;       // file offset of buf_[0]
  std::uint64_t next_read_;  // file offset of the next slice
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0, len_ = 0, cur_ = 0;
  bool error_ = false;
  bool too_long_ = false;
  static constexpr std::uint64_t kNoControl = ~std::uint64_t(0);
  std::uint64_t control_at_ = kNoControl;
  unsigned char control_byte_ = 0;
};

// Opens path for reading with its current length; -1 when it cannot be
// opened. A path that is no regular file is a fatal error naming it (opening a
// FIFO without a writer would wait forever).
int open_regular_file(const std::string &path, std::size_t &length);

// Reads a whole file into a string; false when it cannot be opened. A path
// that is no regular file (a directory, a FIFO, a device) or a file larger
// than the memory is a fatal error naming it, never a hang or an abort.
bool read_file(const std::string &path, std::string &out);
// The same for a format of short lines (INCAR): read in blocks, and a line
// longer than max_line characters (its line end not counted) ends the run
// with "Error: line longer than <max_line> characters (<file>, line <n>)."
// before the rest of the file is read; so does a control byte (see
// is_control_byte), named as refuse_control_byte names it, unless the bytes
// are only copied (kept: a file copied as it is).
enum class ControlBytes { refused, kept };
bool read_file(const std::string &path, std::string &out, std::size_t max_line,
               ControlBytes control_bytes = ControlBytes::refused);
bool file_exists(const std::string &path);

// --- number parsing ---------------------------------------------------------
// The one family of number readers; no other file converts text to numbers.
// Skips blanks (space, tab, CR, LF) and parses one real at p; advances p.
// Accepts a leading '+' (not followed by a second sign); Fortran 'D'
// exponents are not accepted.
bool parse_double(const char *&p, const char *end, double &value);
bool parse_long(const char *&p, const char *end, long &value);
// parse_double, also reading the form Fortran writes for exponents beyond 99:
// no 'E', a sign and three digits ("0.1234-104" is 0.1234E-104), as VASP's
// CHGCAR and DOSCAR carry it. A sign followed by other than three digits is
// left unread.
bool parse_vasp_double(const char *&p, const char *end, double &value);
// The same completion for a number already parsed from start to p.
void fortran_exponent(const char *start, const char *&p, const char *end, double &value);
// Parses one real at p (no blanks skipped) like parse_double, with the same
// value: numbers "[-]digits[.digits][E|e[+|-]digits]" of at most 19 digits
// whose value is an integer of at most 2^53 times 10^k, |k| <= 22, are
// computed with one exact IEEE operation; any other text goes to parse_double.
// The reader of large numeric files (DOSCAR rows).
bool parse_double_fast(const char *&p, const char *end, double &value);
// One line of numbers (DOSCAR rows): parses the numbers from p to the line
// end into v (the first cap of them) and leaves p after the line end. Returns
// how many numbers the line holds, kRowNoNumber when a word is no number,
// kRowOutOfRange when a number's magnitude exceeds largest (or is NaN), or
// kRowControlByte when the line holds a control byte (binary data, see
// is_control_byte). Fortran's exponent without 'E' is read.
constexpr int kRowNoNumber = -1, kRowOutOfRange = -2, kRowControlByte = -4;
int parse_row(const char *&p, const char *end, double *v, int cap, double largest);
// The leading numbers of a line; returns how many were read (at most n).
int parse_doubles(std::string_view line, double *values, int n);

// Conversions of single words (command-line words, words of a split line):
// the leading number of the word, 0 when there is none. Integers are read in
// base 10 as strtol reads them and saturate at the range of their type.
long word_to_long(std::string_view word);
int word_to_int(std::string_view word);
double word_to_real(std::string_view word);
// Number words of the command line, whole or not at all: a real word is one
// finite decimal number as strtod reads it ("-2", ".5", "1e3"; no
// hexadecimal, inf or nan); an integer word is a sign and decimal digits, or a
// real word whose value is a whole number ("100e1" is 1000), in [lo, hi].
// Anything else ("2x", "1.5" for an integer, "abc", "") ends the run with a
// message naming the word and what was expected, with the given status.
long integer_word(std::string_view word, long lo, long hi, int status = 1);
double real_word(std::string_view word, int status = 1);
// Their refusals ("" for a word that is one, its value then set).
std::string integer_word_refusal(std::string_view word, long lo, long hi, long &value);
std::string real_word_refusal(std::string_view word, double &value);
// The same tests without ending the run.
bool is_integer_word(std::string_view word, long &value);
bool is_real_word(std::string_view word, double &value);
// True for a word of one or more decimal digits and nothing else.
bool all_digits(std::string_view word);
// A range word "<first><any one character><second>" ("2-5"): false when either
// number is missing or more follows the second.
bool range_word(std::string_view word, long &first, long &second);

// --- words and lines ----------------------------------------------------------
// The first occurrence of key in [begin, end) (memmem's answer, 16 bytes
// compared at a time: the scans of large OUTCARs); null when there is none.
const char *find_text(const char *begin, const char *end, std::string_view key);
// Splits a line into words at blanks and tabs (CR ends the line).
std::vector<std::string_view> split_words(std::string_view line);
// The lines of a text, each with its own line end (only the last may lack one).
std::vector<std::string> split_lines(const std::string &text);
// Removes the carriage return before each line feed and one that ends the text
// (line ends written on Windows), so that a text read whole and written out
// again carries none.
void strip_carriage_returns(std::string &text);
// The words joined with the separator between consecutive ones.
std::string join_words(const std::vector<std::string> &words, const char *separator);
// The text without the blanks, tabs, CRs and LFs at its two ends.
std::string_view trim_blanks(std::string_view text);

// --- command-line words ---------------------------------------------------------
// The words after the option: w(1) is the first, "" past the last. i and r
// are the number words of the command line (integer_word in the int range,
// real_word): a word that is none ends the run with the refusal naming it,
// with the status given (the 255 of --del) or, for the structure family,
// through its running record (see refuse). c is the letter of a word.
struct Args {
  int argc;
  char **argv;
  int status = 1;                // status of a refused number word
  const char *record = nullptr;  // running record that takes the refusal, or none
  int n() const { return argc - 2; }
  const char *w(int i) const { return i >= 1 && i <= n() ? argv[i + 1] : ""; }
  // The option word (argv[1]), "" when there is none.
  const char *option() const { return argc >= 2 ? argv[1] : ""; }
  // The words seen from w(k) on (1 <= k <= n() + 1): its w(1) is this w(k),
  // for a command whose sub-option words may stand anywhere (--thermo -t).
  Args from(int k) const { return Args{argc - (k - 1), argv + (k - 1), status, record}; }
  int i(int k) const;
  double r(int k) const;
  char c(int k) const { return w(k)[0]; }
  std::string s(int k) const { return w(k); }
  // The words from w(k) to the last one (empty when k is past the last).
  std::vector<std::string> words_from(int k) const {
    std::vector<std::string> out;
    for (int j = k < 1 ? 1 : k; j <= n(); ++j) out.push_back(w(j));
    return out;
  }
};

// A word count without upper bound, in option and sub-option tables.
constexpr int kAnyWords = 1 << 30;

// One accepted form of a command's words: a form of an option in the
// dispatcher's table (main.cpp), or a sub-option of a command that reads its
// own words (--dos -e, --band -b). It gives the spellings of w1 (none: any
// w1, the word count alone tells the form), the word counts n it accepts and
// the call on the command's run record. A command keeps one table of these
// beside its code.
template <class Run>
struct SubOption {
  std::vector<const char *> spellings;  // accepted w1 words, exact; empty: any w1
  int min_words, max_words;             // accepted n, inclusive
  std::function<void(Run &run, const Args &args)> call;
};

// The first entry whose range holds n and whose spellings hold w1 (or are
// empty); nullptr when none.
template <class Run>
const SubOption<Run> *find_suboption(const std::vector<SubOption<Run>> &table, const Args &a) {
  const std::string_view w1 = a.w(1);
  for (const SubOption<Run> &s : table) {
    if (a.n() < s.min_words || a.n() > s.max_words) continue;
    if (s.spellings.empty()) return &s;
    for (const char *sp : s.spellings)
      if (w1 == sp) return &s;
  }
  return nullptr;
}

// --- number formatting ------------------------------------------------------
// printf's exact text, at a small fraction of its cost (every value the
// program writes goes through these).
// Appends value as printf("%W.Pf") would.
void append_fixed(std::string &out, double value, int width, int precision);
// Appends value as printf("% .PE") would (sign or blank, upper-case exponent).
void append_sci(std::string &out, double value, int precision, bool upper = true,
                bool blank_sign = true);
// append_sci(out, value, 6, true, blank_sign): printf("% E") (or "%E").
void append_sci6(std::string &out, double value, bool blank_sign = true);
void append_int(std::string &out, long value, int width = 0);
// The value the text of printf("%.Pf", value) reads back as: value rounded to
// P decimals as printed, then to the nearest double as a reader takes it.
double printed_value(double value, int precision);

// The same texts written at a raw cursor, for loops over millions of values:
// put_* writes at p and returns the end of the text; p needs room for
// sci_room or fixed_room characters. open_room makes room for n characters at
// the end of a string and returns where they start; close_room cuts the string
// back to the end of what was written.
constexpr std::size_t sci_room(int precision) {
  return static_cast<std::size_t>(precision < 6 ? 6 : precision) + 12;
}
constexpr std::size_t fixed_room(int width, int precision) {
  return static_cast<std::size_t>(width < 0 ? 0 : width) + static_cast<std::size_t>(precision < 6 ? 6 : precision) +
         320;
}
char *put_sci(char *p, double value, int precision, bool upper = true, bool blank_sign = true);
char *put_fixed(char *p, double value, int width, int precision);
char *open_room(std::string &out, std::size_t n);
void close_room(std::string &out, const char *end);

// Buffered output file written through a temporary name and renamed on commit.
// A call that fails returns false with errno set to the system's reason (the
// "cannot write X (<reason>)" of the callers' messages).
class TextWriter {
public:
  TextWriter() = default;
  ~TextWriter();
  TextWriter(const TextWriter &) = delete;
  TextWriter &operator=(const TextWriter &) = delete;
  // Opens path for writing. A replaced file's new content keeps the old file's
  // permission bits (and owner, where the system lets the run set it).
  // append: the text is added to the end of the file as one record, by one
  // write under the file's lock (so that runs appending at the same time add
  // whole records, in some order), at the commit - or, while an OutputBatch is
  // open, when the batch puts its files in place, together with them or not
  // at all. keep_file: the file is edited in place, so a symbolic link stays a
  // link (its final target is replaced, the temporary made beside it). A file
  // appended to or edited in place that has no write permission bit is left
  // as it is (also for root).
  bool open(const std::string &path, bool append = false, bool keep_file = false);
  // Opens a running record (a log the run appends its progress to): appended
  // like an appended output, one record a run, but while a batch is open at
  // the batch's end whatever the run's outcome (a refusal's entries kept).
  bool open_log(const std::string &path);
  std::string &buffer() { return buf_; }
  // Text of a buffer's size or more goes to the file without a copy.
  void put(std::string_view s);
  void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  void maybe_flush() { if (buf_.size() >= kFlushSize) flush(); }
  // Flushes and closes without renaming: a run that writes files which belong
  // together finishes each of them before it commits any. False on a write error.
  bool finish();
  // Flushes, closes and renames into place (or appends, see open); false on
  // a write error.
  bool commit();
  // Drops everything written so far; the final file is not touched.
  void discard();
  const std::string &path() const { return path_; }

private:
  enum class Kind { replace, append, log };
  static constexpr std::size_t kFlushSize = 1 << 20;
  void flush();
  bool fail(int error);  // notes the first error; false, errno set
  std::string buf_;
  std::string path_;
  std::string tmp_;
  std::FILE *fp_ = nullptr;
  Kind kind_ = Kind::replace;
  bool open_ = false;   // opened and neither committed nor discarded
  bool failed_ = false;
  int error_ = 0;       // errno of the first failure
};

// Outputs that belong together (the tables of one --band run with their
// Fermi_Energy and KLABELS; a template and the INCAR made from it): while a
// batch is open, a writer's commit finishes its temporary and leaves the
// rename to the batch's commit, which puts every held file into place in the
// order they were committed, then appends the held records. A run that fails
// before then leaves every one of them as it was (the temporaries go with the
// others of the run). A batch opened inside another joins it.
class OutputBatch {
public:
  OutputBatch();
  ~OutputBatch();  // a batch not committed: its held temporaries removed, its records not appended
  OutputBatch(const OutputBatch &) = delete;
  OutputBatch &operator=(const OutputBatch &) = delete;
  // Puts the held files into place, appends the held records and removes the
  // files given to remove_appended_file, all of them or none: when one cannot
  // be, those already in place are put back and the bytes already appended
  // taken back, so that every file is as it was; then
  // false, with errno and failed_path() telling which and why. SIGINT, SIGTERM
  // and SIGHUP that come meanwhile wait for the end of this step. The running
  // records are appended last, whatever the outcome.
  bool commit();
  // The file that could not be put in place or appended to.
  const std::string &failed_path() const { return failed_path_; }

private:
  bool outer_;  // the batch that holds the files (not one joined to another)
  std::string failed_path_;
};

// Takes an exclusive lock on the file an edit in place reads and replaces (its
// final target when path is a link), held until the run's OutputBatch ends,
// after its files are put in place: another run editing the same file waits
// for it, so that neither loses the other's change. A rename that replaced
// the file while this run waited is seen, and the new file locked; a file not
// there yet is stood in for by its directory. A lock that cannot be taken (a
// directory the run may not read) ends the run: "Error: cannot lock <path>
// for this edit (<reason>); <path> is left as it was." Once per file and run;
// nothing without an open batch. TextWriter::open takes it for every edit in
// place; an edit takes it itself before it reads the file.
void lock_for_edit(const std::string &path);

// Removes a file the run appends to (a running record the run is done with),
// with the text held to be appended to it. While an OutputBatch is open the
// file goes when the batch has put its files in place, as one of them: a run
// that fails (an output that cannot be replaced) keeps it, and appends to it
// the running record's entries it held, as any failed run does.
void remove_appended_file(const std::string &path);

// Makes the directory path for outputs of the run; an existing one is reused.
// False when it cannot be made. While an OutputBatch is open, a run that
// fails removes the directories it made (empty once its files are taken
// back), the last made first.
bool make_output_directory(const std::string &path);

// Writes text to path as one committed file; false on failure. keep_file: an
// edit in place (see TextWriter::open).
bool write_file(const std::string &path, std::string_view text, bool keep_file = false);

#endif
