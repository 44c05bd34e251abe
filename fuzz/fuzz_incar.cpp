// INCAR: the tag lookup, and the in-place edits (--i_replace, --i_append,
// --i_delete, --i_remove, --i -pcd) with command words from the input. The
// input holds INCAR, then the words (blank-separated). Each edit starts from
// the same INCAR; what it writes must hold what it was asked to write, as the
// lookup reads it back.
#include <algorithm>
#include <cctype>

#include "harness.h"
#include "incar.h"
#include "tools.h"

namespace {

std::vector<std::string> words_of(const std::string &text) {
  std::vector<std::string> words;
  // Command-line words hold no NUL byte and at most kMaxLine characters.
  for (std::string_view w : split_words(text))
    if (words.size() < 32 && w.size() <= kMaxLine && w.find('\0') == std::string_view::npos)
      words.emplace_back(w);
  return words;
}

// Runs an edit as the dispatcher would call it: argv[1] is the option.
template <class Edit>
void run_edit(const char *option, const std::vector<std::string> &words, Edit edit) {
  std::vector<std::string> all = {"lattivox", option};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char *> argv;
  for (std::string &w : all) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  try {
    edit(static_cast<int>(all.size()), argv.data());
  } catch (const Failure &) {
  }
}

// A word that the lookup reads back whole: a tag of one word, or a value
// without the characters that end or split a statement.
bool plain_word(const std::string &w) { return !w.empty() && w.find_first_of(" \t\r\n=#!;") == std::string::npos; }

bool same_tag(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// True when a statement of the text (comments aside) sets one of the tags.
bool sets_any(const std::string &text, const std::vector<std::string> &tags) {
  for (const std::string &line : split_lines(text))
    for (const std::string &s : incar_split_line(line).statements)
      for (const std::string &t : tags)
        if (incar_statement_sets(s, t)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    const std::string &incar = parts[0];
    const std::vector<std::string> words = words_of(parts[1]);

    // Lookup, from memory and from the file.
    fuzz::put_file("INCAR", incar);
    for (const char *key : {"ISPIN", "LORBIT", "ISTART", "ICHARG", "NBMOD"})
      fuzz::check(incar_value(incar, key) == GetInfoINCAR(key), "the INCAR lookups from memory and file differ");
    for (const std::string &w : words) (void)incar_value(incar, w);

    // --i_replace: the last value set for each tag is in the file.
    fuzz::put_file("INCAR", incar);
    run_edit("--i_replace", words, INCAR_replace);
    if (words.size() >= 2 && fuzz::get_file("INCAR") != incar) {
      const std::string out = fuzz::get_file("INCAR");
      std::string tag;
      std::vector<std::string> values;
      bool want_tag = true;
      auto check_group = [&] {
        if (!plain_word(tag) || !std::all_of(values.begin(), values.end(), plain_word)) return;
        fuzz::check(incar_value(out, tag) == join_words(values, ""),
                    "--i_replace did not set a tag it was given");
      };
      for (std::size_t k = 0; k < words.size(); ++k) {
        if (want_tag) {
          tag = words[k];
          values.clear();
          want_tag = false;
          // A later group of the same tag replaces this one's line.
          bool later = false;
          for (std::size_t j = k + 1; j < words.size(); ++j)
            if (words[j - 1] == "-" && same_tag(words[j], tag)) later = true;
          if (later) tag.clear();
        } else if (words[k] == "-") {
          check_group();
          want_tag = true;
        } else {
          values.push_back(words[k]);
        }
      }
      if (!want_tag) check_group();
    }

    // --i_append: the old text stays whole in front (less the carriage
    // returns of its line ends, which no edit writes).
    fuzz::put_file("INCAR", incar);
    run_edit("--i_append", words, INCAR_append);
    const std::string appended = fuzz::get_file("INCAR");
    std::string kept = incar;
    strip_carriage_returns(kept);
    fuzz::check(appended == incar || appended.compare(0, kept.size(), kept) == 0,
                "--i_append changed the lines before it");

    // --i_delete and --i_remove: no statement left sets a tag given; remove
    // keeps every line (a statement taken from a shared line gets one more).
    fuzz::put_file("INCAR", incar);
    run_edit("--i_delete", words, INCAR_delete);
    const std::string deleted = fuzz::get_file("INCAR");
    fuzz::check(deleted == incar || !sets_any(deleted, words), "--i_delete left a statement of a tag given");
    fuzz::put_file("INCAR", incar);
    run_edit("--i_remove", words, INCAR_remove);
    const std::string removed = fuzz::get_file("INCAR");
    fuzz::check(removed == incar || !sets_any(removed, words), "--i_remove left a statement of a tag given");
    fuzz::check(std::count(removed.begin(), removed.end(), '\n') >= std::count(incar.begin(), incar.end(), '\n'),
                "--i_remove dropped a line");

    // --i -pcd with the words after the mode.
    fuzz::put_file("INCAR", incar);
    std::vector<std::string> pcd = {"-pcd"};
    pcd.insert(pcd.end(), words.begin(), words.end());
    run_edit("--i", pcd, pcd_model);
  });
  return 0;
}
