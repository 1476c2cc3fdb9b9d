// The retained words in file order, repeats included, their bytes end to end in one string:
// thousands of short words then cost a handful of allocations instead of one each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Cinqlet {

class WordStore {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

  // The word at `index`, which must be below size(). Valid until the next push_back.
  std::string_view operator[](std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_.data() + begin, ends_[index] - begin);
  }

  void push_back(std::string_view word) {
    bytes_.append(word);
    ends_.push_back(bytes_.size());
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;  // where each word's bytes end in bytes_
};

}  // namespace Cinqlet
