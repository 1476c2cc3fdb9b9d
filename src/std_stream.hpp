// One of the three standard streams: its descriptor, its buffering policy and its buffers.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "line_reader.hpp"
#include "system_calls.hpp"

namespace Cinqlet {

class StdStream : public ByteSource {
 public:
  static constexpr std::size_t STREAM_BUFFER_SIZE = 8192;

  // Sets up the stream for standard descriptor `d` (0, 1 or 2). A terminal is opened anew and
  // written unbuffered; anything else is used as it is, line-buffered. Throws the input/output
  // failure "Unable to get info: ..." when `d` is not open.
  static StdStream open_standard(int d, const SystemCalls& calls = REAL_SYSTEM_CALLS);

  // A stream over `fd`, which it does not own, reached through `calls`, which must outlive it.
  StdStream(int fd, bool unbuffered, const SystemCalls& calls = REAL_SYSTEM_CALLS);
  StdStream(StdStream&&) = default;
  StdStream& operator=(StdStream&&) = default;

  int fd() const { return fd_; }
  bool unbuffered() const { return unbuffered_; }
  bool flush_at_line_end() const { return flush_at_line_end_; }
  std::size_t pending() const { return pending_; }

  // Writes `bytes` under the buffering policy: on a buffered stream everything up to the last
  // line feed goes out now, the rest waits. Throws the input/output failure of a failed write;
  // the bytes of this call that had not gone out are then dropped, and the buffer holds the
  // earlier pending bytes that did not go out.
  void write(std::string_view bytes) {
    // Most writes are a few bytes without a line feed that only join the buffer (a prompt, an
    // erasure, a coloured letter); a flood of rejected lines is made of them, so they are copied
    // here, without the general path's library calls.
    if (joins_buffer(bytes)) {
      char* const end = output_.get() + pending_;
      for (std::size_t i = 0; i < bytes.size(); ++i) end[i] = bytes[i];
      pending_ += bytes.size();
      return;
    }
    write_general(bytes);
  }
  // Writes out the pending bytes of the output buffer. When the write fails, the bytes that
  // went out before the failure leave the buffer and the rest stay pending.
  void flush();

  std::string_view available() override;
  void consume(std::size_t count) override;

 private:
  static constexpr std::size_t SMALL_WRITE = 16;

  // Whether `bytes` is a small write that the policy only appends to the buffer.
  bool joins_buffer(std::string_view bytes) const {
    if (bytes.size() > SMALL_WRITE || unbuffered_ || !output_) return false;
    if (bytes.size() > STREAM_BUFFER_SIZE - pending_) return false;
    bool line_feed = false;
    for (const char byte : bytes) line_feed |= byte == '\n';
    return !line_feed;
  }
  void write_general(std::string_view bytes);
  // Writes all of `bytes`; when it throws, `bytes` is left holding what did not go out.
  void write_to_descriptor(std::string_view& bytes);
  void wait_until_ready(short events) const;

  const SystemCalls* calls_;
  int fd_;
  bool unbuffered_;
  bool flush_at_line_end_;
  std::unique_ptr<char[]> output_;
  std::size_t pending_ = 0;
  std::unique_ptr<char[]> input_;
  std::size_t input_begin_ = 0;
  std::size_t input_end_ = 0;
};

}  // namespace Cinqlet
