#ifndef PIPKIN_SERVICE_SERVICE_JOURNAL_SINK_H_
#define PIPKIN_SERVICE_SERVICE_JOURNAL_SINK_H_

#include <span>
#include <string>

#include "service/service_client.h"
#include "surflog/journal_sink.h"

namespace pipkin {

// The activity journal of a locked account: its events go to the service,
// which alone writes the journal and prunes its past days. A batch the
// service does not take (it is not there, it refuses one) is lost, counted
// and said by the journal's writer, as a disk's refusal is.
class ServiceJournalSink : public JournalSink {
 public:
  // `service` outlives the sink.
  explicit ServiceJournalSink(ServiceClient& service) : service_(service) {}

  // Nothing to open: each batch is a call of its own.
  std::string Open() override { return {}; }
  bool is_open() const override { return true; }
  // In calls of at most the service's batch; empty, or the reason the
  // first refused one gave (the calls before it were kept).
  std::string Write(std::span<const JournalEvent> events) override;
  std::string RemoveDaysBefore(int64_t, int) override { return {}; }

 private:
  ServiceClient& service_;
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_SERVICE_JOURNAL_SINK_H_
