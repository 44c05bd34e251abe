// The one text reader under the big-file commands, and their threads: a text
// read whole, mapped (a file of 1 MB or more: the input repeated), line by
// line in blocks and as a line stream gives the same lines; cut at line ends
// into any number of parts it is still the whole text; tasks and block
// writing give the same for 1 and for several threads (2 to 8, from the
// input's length); and the readers that cut their text for their threads
// (DOSCAR, the CHGCAR layout) read the input to the same data, or refuse it
// with the same message, on 1 and on several threads.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "chgcar.h"
#include "dos.h"
#include "harness.h"
#include "parallel.h"
#include "textio.h"

namespace {

constexpr std::size_t kMapped = (1u << 20) + 1;  // files this large are mapped

std::vector<std::string> lines_of(TextReader &in) {
  std::vector<std::string> lines;
  std::string_view line;
  while (in.getline(line)) lines.emplace_back(line);
  return lines;
}

std::vector<std::string> file_lines(const std::string &path, int how) {
  TextReader in;
  const bool opened = how == 0 ? in.open(path) : how == 1 ? in.open_scan(path) : in.open_lines(path, 1u << 24);
  fuzz::check(opened, "a text file could not be opened");
  return lines_of(in);
}

std::vector<std::string> stream_lines(const std::string &path) {
  LineStream s;
  fuzz::check(s.open(path), "a text file could not be opened as a line stream");
  std::vector<std::string> lines;
  std::string_view line;
  while (s.getline(line)) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

// What a reader of the input makes of it on `threads` threads: the files it
// writes, or its refusal.
template <class Read>
std::string reading_with(int threads, Read read) {
  set_thread_count(threads);
  std::string out;
  try {
    out = read();
  } catch (const Failure &f) {
    out = "refused: " + f.message;
  }
  set_thread_count(0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const int threads = 2 + static_cast<int>(size % 7);

    // The same lines however the file is read.
    fuzz::put_file("text", text);
    TextReader memory;
    memory.assign(text);
    const std::vector<std::string> lines = lines_of(memory);
    std::string whole;
    fuzz::check(read_file("text", whole) && whole == text, "read_file gives other bytes");
    for (int how = 0; how < 3; ++how)
      fuzz::check(file_lines("text", how) == lines, "a text read from its file gives other lines (way " +
                                                          std::to_string(how) + ")");
    if (text.find('\r') == std::string::npos)
      fuzz::check(stream_lines("text") == lines, "the line stream gives other lines");
    if (size > 0 && size % 8 == 0) {  // mapped: a file of at least 1 MB, the input repeated
      std::string big;
      big.reserve(kMapped + size);
      while (big.size() < kMapped) big += text;
      fuzz::put_file("big", big);
      TextReader in;
      in.assign(big);
      const std::vector<std::string> want = lines_of(in);
      fuzz::check(file_lines("big", 0) == want && file_lines("big", 1) == want,
                  "a mapped text gives other lines than the same text in memory");
    }

    // Parts at line ends: whole lines, together the whole text.
    for (std::size_t pieces = 1; pieces <= 9; ++pieces) {
      const std::vector<std::string_view> parts = split_at_lines(text.data(), text.data() + size, pieces);
      fuzz::check(parts.size() <= pieces, "more parts than asked for");
      std::string joined;
      for (std::size_t k = 0; k < parts.size(); ++k) {
        fuzz::check(!parts[k].empty(), "an empty part");
        fuzz::check(k + 1 == parts.size() || parts[k].back() == '\n', "a part that does not end a line");
        fuzz::check(parts[k].data() == text.data() + joined.size(), "parts out of order");
        joined += parts[k];
      }
      fuzz::check(joined == text, "the parts do not make the whole text");
    }

    // Tasks and blocks on 1 and on several threads.
    const std::vector<std::string_view> parts = split_at_lines(text.data(), text.data() + size, 4 * threads);
    auto numbers_of = [&](int n) {
      std::vector<double> sums(parts.size(), 0.0);
      parallel_for(
          parts.size(),
          [&](std::size_t k) {
            double v[8];
            for (std::string_view l : split_lines(std::string(parts[k])))
              for (int i = 0, got = parse_doubles(l, v, 8); i < got; ++i) sums[k] += v[i];
          },
          n);
      return sums;
    };
    const std::vector<double> a = numbers_of(1), b = numbers_of(threads);
    fuzz::check(a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0),
                "tasks give other results on several threads");
    auto first_failed = [&](int n) {
      try {
        parallel_for(
            parts.size(),
            [&](std::size_t k) {
              if (parts[k].find('!') != std::string_view::npos) throw std::runtime_error(std::to_string(k));
            },
            n);
      } catch (const std::runtime_error &e) {
        return std::string(e.what());
      }
      return std::string();
    };
    fuzz::check(first_failed(1) == first_failed(threads), "a failed task other than the first on several threads");
    auto blocks_with = [&](int n, const char *name) {
      TextWriter w;
      fuzz::check(w.open(name), "cannot open a block output");
      write_blocks(
          w, parts.size(),
          [&](std::size_t k, std::string &out) {
            out.assign(parts[k]);
            std::reverse(out.begin(), out.end());
          },
          n);
      fuzz::check(w.commit(), "cannot write a block output");
      return fuzz::get_file(name);
    };
    fuzz::check(blocks_with(1, "blocks1") == blocks_with(threads, "blocks2"),
                "blocks written on several threads differ");

    // The readers that cut their text for their threads.
    fuzz::put_file("DOSCAR", text);
    SpinSettings run;
    run.ispin = 1 + static_cast<int>(size % 2);
    run.lorbit = size % 4 < 2 ? 10 : 11;
    auto dos = [&] {
      DOS d;
      d.readDoscar(run);
      d.TDos(run.ispin);
      std::string all;
      for (const char *f : {"TDOS.dat", "ITDOS.dat"})
        if (fuzz::has_file(f)) all += fuzz::get_file(f);
      return all;
    };
    fuzz::check(reading_with(1, dos) == reading_with(threads, dos),
                "DOSCAR reads otherwise on 1 and on several threads");
    fuzz::put_file("CHGCAR", text);
    auto chg = [] {
      CHGCAR c;
      c.readchgcar("CHGCAR");
      c.writechgcar("CHG_OUT", true);
      return fuzz::get_file("CHG_OUT");
    };
    fuzz::check(reading_with(1, chg) == reading_with(threads, chg),
                "the CHGCAR layout reads otherwise on 1 and on several threads");
  });
  return 0;
}
