#include "support/recording_connector.h"

namespace lanbeam::test {
namespace {

// Passes everything to the connection underneath and counts it.
class Recorded : public http::Stream {
 public:
  Recorded(std::unique_ptr<http::Stream> inner, std::shared_ptr<RecordingConnector::Connection> record)
      : inner_(std::move(inner)), record_(std::move(record)) {
    record_->stream = inner_.get();
  }
  ~Recorded() override { record_->stream = nullptr; }

  std::expected<void, http::HttpError> write_all(std::string_view data, const http::Deadline& deadline) override {
    ++record_->writes;
    return inner_->write_all(data, deadline);
  }
  std::expected<std::size_t, http::HttpError> read_some(char* buffer, std::size_t size,
                                                        const http::Deadline& deadline) override {
    auto read = inner_->read_some(buffer, size, deadline);
    if (read) record_->bytes_read += *read;
    return read;
  }
  bool idle_usable() override { return inner_->idle_usable(); }

 private:
  std::unique_ptr<http::Stream> inner_;
  std::shared_ptr<RecordingConnector::Connection> record_;
};

}  // namespace

std::expected<std::unique_ptr<http::Stream>, http::HttpError> RecordingConnector::connect(
    const http::SocketAddress& address, const http::Deadline& deadline) {
  std::unique_ptr<http::Stream> stream;
  if (peer_) {
    stream = std::make_unique<ScriptedStream>(*peer_);
  } else {
    auto connected = tcp_.connect(address, deadline);
    if (!connected) return connected;
    stream = std::move(*connected);
  }
  connections_.push_back(std::make_shared<Connection>());
  return std::make_unique<Recorded>(std::move(stream), connections_.back());
}

}  // namespace lanbeam::test
