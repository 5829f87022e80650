#include "sans/runtime/basic/item_reader.h"

#include <utility>

#include "sans/platform/errors.h"
#include "sans/runtime/basic/basic_format.h"

namespace sans::runtime::basic {

namespace {
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_line_end(char c) {
  return c == '\r' || c == '\n';
}
}  // namespace

ItemReader::ItemReader(std::string text, std::string name)
    : text_(std::move(text)), name_(std::move(name)) {
  end_ = text_.find('\x1a');
  if (end_ == std::string::npos) end_ = text_.size();
}

ItemReader::ItemReader(platform::File& file) : name_(file.dos_name()) {
  char buffer[65536];
  while (std::size_t n = file.read(buffer, sizeof buffer)) text_.append(buffer, n);
  end_ = text_.find('\x1a');
  if (end_ == std::string::npos) end_ = text_.size();
}

ItemReader ItemReader::open(std::string_view dos_name) {
  platform::File file = platform::File::open_read(dos_name);
  ItemReader reader(file);
  file.close();
  return reader;
}

void ItemReader::past_end() const {
  throw platform::IoError(platform::err::input_past_end, name_);
}

void ItemReader::skip_to_item() {
  while (pos_ < end_ && (is_blank(text_[pos_]) || is_line_end(text_[pos_]))) ++pos_;
  if (pos_ >= end_) past_end();
}

// Notes whether the item just read ran up to the end of the file, and then on which line.
void ItemReader::note_end_of_item() {
  unended_line_ = 0;
  unended_width_ = 0;
  if (pos_ < end_) return;
  std::size_t line_start = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < end_; ++k) {
    const char c = text_[k];
    if (c == '\n' || (c == '\r' && (k + 1 >= end_ || text_[k + 1] != '\n'))) {
      ++line;
      line_start = k + 1;
    }
  }
  unended_line_ = line;
  unended_width_ = end_ - line_start;
}

// Takes one comma or one line end (CR LF counts as one) at the position, if there is one.
void ItemReader::take_separator() {
  if (pos_ >= end_) return;
  if (text_[pos_] == ',') {
    ++pos_;
  } else if (text_[pos_] == '\r') {
    ++pos_;
    if (pos_ < end_ && text_[pos_] == '\n') ++pos_;
  } else if (text_[pos_] == '\n') {
    ++pos_;
  }
}

std::string ItemReader::read_text() {
  skip_to_item();
  std::string item;
  if (text_[pos_] == '"') {
    std::size_t close = text_.find('"', pos_ + 1);
    if (close == std::string::npos || close > end_) close = end_;
    item = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close < end_ ? close + 1 : end_;
    while (pos_ < end_ && text_[pos_] != ',' && !is_line_end(text_[pos_])) ++pos_;
  } else {
    std::size_t start = pos_;
    while (pos_ < end_ && text_[pos_] != ',' && !is_line_end(text_[pos_])) ++pos_;
    item = text_.substr(start, pos_ - start);
  }
  note_end_of_item();
  take_separator();
  return item;
}

double ItemReader::read_number() {
  skip_to_item();
  std::size_t start = pos_;
  while (pos_ < end_ && text_[pos_] != ',' && !is_line_end(text_[pos_]) && !is_blank(text_[pos_])) {
    ++pos_;
  }
  std::string_view item(text_.data() + start, pos_ - start);
  while (pos_ < end_ && is_blank(text_[pos_])) ++pos_;
  note_end_of_item();
  take_separator();
  if (item.empty()) return 0;
  std::optional<double> value = parse_number(item);
  if (!value) {
    rejected_item_ = std::string(item);
    throw platform::IoError(basic_err::type_mismatch, name_,
                            "nombre attendu : " + std::string(item));
  }
  return *value;
}

std::string ItemReader::read_line() {
  if (pos_ >= end_) past_end();
  std::size_t start = pos_;
  while (pos_ < end_ && !is_line_end(text_[pos_])) ++pos_;
  std::string line = text_.substr(start, pos_ - start);
  take_separator();  // the line end
  return line;
}

}  // namespace sans::runtime::basic
