// The route file: a text of lines (separated by any run of CR and LF) of
// which those that begin with a keyword count, in any case:
//
//   ACCEPT-FROM pattern ...          origins whose messages may be routed
//   ROUTE-FILES target pattern ...   file attaches to a matching destination go to target
//   ROUTE-TO target pattern ...      plain messages likewise
//   SEND-TO pattern ...              next hops that mail is sent to
//
// Patterns are addresses in which missing parts come from the own main
// address and "*" parts match anything.  Qt-free; reads the text only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "fido/address.h"

// A line is looked at up to this many characters, an address list up to
// this many.
inline constexpr size_t kRouteLineLimit = 199;
inline constexpr size_t kAddressListLimit = 99;

// Finds the next line at or after `*position` in `text` that begins with
// `keyword` (upper case); the line, upper-cased, goes into `line` and
// `*position` to the place after it, so that a further call goes on from
// there.  Returns 1 when found, else 0 with `line` empty.
int FindRouteLine(std::string_view text, size_t* position, std::string_view keyword, std::string* line);

// The rest of `line` from its n-th token on (tokens are separated by blanks
// and tabs, counted from 1); empty when the line has fewer tokens.
std::string_view TokenAt(std::string_view line, int n);

// The token at the start of `text` (up to a blank or tab).
std::string_view FirstToken(std::string_view text);

// 1 when one of the blank-separated patterns among the first
// kAddressListLimit characters of `list` matches `address`, else 0.
int AddressInList(std::string_view list, const FidoAddress& address);
