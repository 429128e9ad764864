/*
 * Reads command-line words in order, matching each against a table of names and aliases.
 */
#include "options.h"

#include <arpa/inet.h>

bool option_is_ipv4(const std::string& text) {
  in_addr addr{};
  return text.size() < 32 && inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

OptionItem OptionReader::next() {
  OptionItem item;
  if (at_ >= args_.size()) return item;
  item.word = &args_[at_++];
  if (only_arguments_) {
    item.kind = OptionKind::argument;
    return item;
  }
  // The "--" itself gives no item: the word after it comes back as an argument, or end when none
  // follows.
  if (dashes_end_options_ && *item.word == "--") {
    only_arguments_ = true;
    return next();
  }
  for (const OptionSpec& spec : table_) {
    if (*item.word != spec.name && (spec.alias == nullptr || *item.word != spec.alias)) continue;
    item.id = spec.id;
    if (!spec.takes_value) {
      item.kind = OptionKind::option;
    } else if (at_ >= args_.size()) {
      item.kind = OptionKind::missing_value;
    } else {
      item.kind = OptionKind::option;
      item.value = &args_[at_++];
    }
    return item;
  }
  // A lone "-" is an argument; "-x" or "--foo" outside the table is unknown.
  item.kind = item.word->size() > 1 && (*item.word)[0] == '-' ? OptionKind::unknown : OptionKind::argument;
  return item;
}
