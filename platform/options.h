// options: a command line read one word at a time against a program's table
// of options. The reader knows the shapes (a name or its short alias, an
// option that takes the next word as its value, "--" before plain arguments
// when the program wants that); the program decides what each one means and
// words its own messages.
#pragma once

#include <span>
#include <string>
#include <vector>

struct OptionSpec {
  const char* name;   // "--camera"
  const char* alias;  // "-v", or null
  bool takes_value;   // the next word is its value, whatever it looks like
  int id;             // the program's own
};

enum class OptionKind {
  option,         // one of the table's: `id`, and `value` when it takes one
  argument,       // a word that is not an option: "-" too, and every word after "--"
  unknown,        // a word that begins with '-' and is none of the table's ("--" too, unless it ends options)
  missing_value,  // an option that takes a value came last
  end,
};

// The texts are the reader's arguments themselves, alive as long as they are.
struct OptionItem {
  OptionKind kind = OptionKind::end;
  int id = 0;
  const std::string* word = nullptr;   // as given
  const std::string* value = nullptr;  // the option's value, when it takes one
};

// True when `text` is a dotted IPv4 address, the shape of the programs'
// address options.
bool option_is_ipv4(const std::string& text);

class OptionReader {
 public:
  // With `dashes_end_options`, "--" is passed over and every word after it
  // is an argument.
  // `args` must outlive the reader and the items it gives.
  OptionReader(const std::vector<std::string>& args, std::span<const OptionSpec> table,
               bool dashes_end_options = false)
      : args_(args), table_(table), dashes_end_options_(dashes_end_options) {}

  OptionItem next();

 private:
  const std::vector<std::string>& args_;
  std::span<const OptionSpec> table_;
  bool dashes_end_options_;
  bool only_arguments_ = false;
  size_t at_ = 0;
};
