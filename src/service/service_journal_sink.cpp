/*
 * Cuts the events into batches and sends them in order through ServiceClient::AppendJournal; the
 * first refusal ends the loop, so the events after it are not sent.
 */
#include "service/service_journal_sink.h"

#include <algorithm>

#include "service/journal_batch.h"

namespace pipkin {

std::string ServiceJournalSink::Write(std::span<const JournalEvent> events) {
  while (!events.empty()) {
    size_t count = std::min(events.size(), kJournalBatchMaxEvents);
    ServiceAnswer answer = service_.AppendJournal(events.first(count));
    if (!answer.ok()) {
      return answer.message.empty() ? "the service did not take the events"
                                    : answer.message;
    }
    events = events.subspan(count);
  }
  return {};
}

}  // namespace pipkin
