#pragma once
// A pipe whose write end stands in for the console: what a sink writes there
// is read back with drain().

#include <string>

namespace lanbeam::test {

class OutputPipe {
 public:
  OutputPipe();
  ~OutputPipe();
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  // The descriptor to write to.
  int write_end() const { return fds_[1]; }
  // Everything written so far and not yet drained; never waits for more.
  std::string drain() const;

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace lanbeam::test
