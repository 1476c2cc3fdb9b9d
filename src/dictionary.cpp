#include "dictionary.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "failure.hpp"
#include "process.hpp"
#include "word_list_parser.hpp"

namespace Cinqlet {
namespace {

// The list is read in chunks so that only the retained words stay in memory.
constexpr std::size_t READ_CHUNK_SIZE = 64 * 1024;

// Owns an open descriptor and closes it on every way out of the scope, including a throw. Copying
// is deleted because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Dictionary::Dictionary(std::uint8_t word_length) : word_length_(word_length) {
  load_data();
}

WordStore Dictionary::read_words(std::string_view path, std::uint8_t word_length) {
  const std::string path_string(path);
  const int fd = open(path_string.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure::file_open("r", path, errno);
  const FileDescriptor file(fd);

  WordListParser parser(word_length);
  const auto buffer = std::make_unique_for_overwrite<char[]>(READ_CHUNK_SIZE);
  for (;;) {
    const ssize_t count = read(file.get(), buffer.get(), READ_CHUNK_SIZE);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw Failure::from_errno(FailureKind::IoError, "Error reading file", errno);
    if (count == 0) break;
    parser.feed(std::string_view(buffer.get(), static_cast<std::size_t>(count)));
  }
  parser.finish();
  return parser.take_words();
}

void Dictionary::load_data() {
  const std::string path(DICTIONARY_FILE);
  if (access(path.c_str(), F_OK) != 0) {
    std_err().write("ERROR: dictionary file missing! (" + path + ")\n");
    std_err().write("       Please install then wfrench package on your system\n");
    exit_process(1);
  }
  words_ = read_words(DICTIONARY_FILE, word_length_);
}

std::string_view Dictionary::choose_word() const {
  if (words_.empty()) throw Failure(FailureKind::EmptyCollectionError, "Empty enumerable");
  return words_[static_cast<std::size_t>(random_index(static_cast<std::int32_t>(words_.size())))];
}

bool Dictionary::includes(std::string_view text) const {
  if (!index_) {
    // The key is the process's own and is never shown, so no list can be written against it.
    // It comes straight from the system's source: a draw from process_random would change
    // which secret word a given seed picks.
    unsigned char key_bytes[sizeof(SipKey)];
    system_random_bytes(key_bytes);
    SipKey key;
    std::memcpy(&key, key_bytes, sizeof key);
    index_.emplace(words_, key);
  }
  return index_->contains(words_, text);
}

}  // namespace Cinqlet
