// One of the three standard streams: its descriptor, its buffering policy and its buffers.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "line_reader.hpp"

namespace Cinqlet {

class StdStream : public ByteSource {
 public:
  static constexpr std::size_t STREAM_BUFFER_SIZE = 8192;

  // Sets up the stream for standard descriptor `d` (0, 1 or 2). A terminal is opened anew and
  // written unbuffered; anything else is used as it is, line-buffered. Throws the input/output
  // failure "Unable to get info: ..." when `d` is not open.
  static StdStream open_standard(int d);

  // A stream over `fd`, which it does not own.
  StdStream(int fd, bool unbuffered);
  StdStream(StdStream&&) = default;
  StdStream& operator=(StdStream&&) = default;

  int fd() const { return fd_; }
  bool unbuffered() const { return unbuffered_; }
  bool flush_at_line_end() const { return flush_at_line_end_; }
  std::size_t pending() const { return pending_; }

  // Writes `bytes` under the buffering policy: on a buffered stream everything up to the last
  // line feed goes out now, the rest waits.
  void write(std::string_view bytes);
  // Writes out the pending bytes of the output buffer.
  void flush();

  std::string_view available() override;
  void consume(std::size_t count) override;

 private:
  void write_to_descriptor(std::string_view bytes);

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
