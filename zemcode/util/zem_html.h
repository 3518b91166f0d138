// The markup reader: an HTML-like text becomes a flat list of element
// records, one per tag, in the order the tags begin. No tree is built: end
// tags and self-closed tags are records carrying "closed" 1, and the page
// builder (html2gui) reads the nesting from the order of the records.
//
// Each record is a dict:
//   "tag"      the first word inside the tag (absent when there is none, or
//              when an "=" comes before it);
//   attribute  one key per attribute given a value, named as written, the
//              value always a string; a bare attribute ("checked") is not
//              stored; a repeated one keeps its last value;
//   "closed"   the number 1 when a "/" stood in the tag outside a quote;
//   "content"  the text up to the next tag (entities decoded, white space
//              collapsed), only on a record with no "closed" key, no
//              "content" attribute, and another tag after it.
// Attributes named tag, closed or content are stored like any other and so
// replace the reader's own keys when they come later in the tag.
//
// The reader never fails and never logs: any bytes give a list (empty for
// text without "<"). Text before the first tag and after the last is
// dropped. There is no comment syntax ("<!--" is a record with tag "--").
#pragma once

#include <string>

#include "zem_var.h"

var html_parse(std::string const& text);
