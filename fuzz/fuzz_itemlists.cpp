// links: corvane_model corvane_streams corvane_core
// Item lists that cross the wire besides the configuration: a folder listing, a job list (its
// jobs carry whole experiments), a single job, a data-transfer request and a sequence's
// information (its channels and their events), chosen by the first byte. What reads is written
// back; a listing and a request read back to the same, a sequence reads back again.
#include "core/FTPDir.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Job.h"
#include "ppl/VirtChannel.h"
#include "streams/DataTransfer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Received axes may hold 64 MB here, as in fuzz_experiment.
  static const bool budget = (SetReceivedAxesBudget(64u << 20), true);
  (void)budget;
  if (size == 0)
    return 0;
  SSerialBlock block(0, std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
  switch (data[0] % 5) {
  case 0: {
    SFTPDir listing;
    if (DeserializeDirListing(listing, block)) {
      SSerialBlock out(0);
      SerializeDirListing(listing, out);
      SFTPDir again;
      if (!DeserializeDirListing(again, out) || again.Entries != listing.Entries)
        std::abort();
    }
    break;
  }
  case 1: {
    SJobList jobs;
    jobs.Read(block);
    SSerialBlock out(0);
    jobs.Write(out, false);
    jobs.Write(out, true);
    jobs.ClearChanged();
    break;
  }
  case 2: {
    SJob job;
    job.Read(block);
    SSerialBlock out(0);
    job.Write(out, false);
    (void)job.GetExperimentName();
    (void)job.GetRunCount();
    break;
  }
  case 4: {
    std::vector<SVirtChannel> channels;
    std::string text;
    if (ReadSequenceBlock(block, channels, text)) {
      std::vector<SChannelEvent> events;
      for (const auto &c : channels)
        events.insert(events.end(), c.Events.begin(), c.Events.end());
      SSerialBlock out(0);
      WriteSequenceBlock(out, events, text);
      std::vector<SVirtChannel> again;
      std::string againText;
      if (!ReadSequenceBlock(out, again, againText))
        std::abort();
    }
    break;
  }
  default: {
    SDataTransferRequest request;
    const uint32_t mask = request.ReadFromBlock(block);
    SSerialBlock out(0);
    request.WriteToBlock(out);
    SDataTransferRequest again;
    again.ReadFromBlock(out);
    if (!(mask & SDataTransferRequest::kFailedItem) &&
        (again.RequestId != request.RequestId || again.Kind != request.Kind || again.Index != request.Index ||
         again.Axis != request.Axis || again.Text != request.Text ||
         std::memcmp(again.Position, request.Position, sizeof request.Position) != 0))
      std::abort();
    const std::string record = request.Record();
    SDataTransferRequest fromRecord;
    if (!fromRecord.ReadRecord(record.data(), record.size()) || fromRecord.Record() != record)
      std::abort();
    request.ReadRecord(reinterpret_cast<const char *>(data) + 1, size - 1);
    break;
  }
  }
  return 0;
}
