// Names as a shell reads them back: the quoting of
// `ls --quoting-style=shell-escape` in a UTF-8 locale.
#pragma once

#include <string>
#include <string_view>

namespace transfer {

// `name` bare where no byte of it means anything to a shell; else in single
// quotes, a quote in it as '\'', bytes that are not printable characters as
// $'\n' or $'\ooo'; a name whose only trouble is a single quote, among
// characters that mean nothing inside double quotes either, in double quotes.
std::string shell_quoted(std::string_view name);

}  // namespace transfer
