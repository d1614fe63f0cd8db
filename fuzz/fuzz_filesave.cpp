// links: corvane_storage corvane_model corvane_streams corvane_core
// Received bytes of the file-save service: a ticket's item list as the engine reads it from a
// client, and a transfer block as the client reads it from the engine.
#include "core/MailBox.h"
#include "core/SerialBlock.h"
#include "platform/win/Windows.h"
#include "storage/FileSaveService.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  SSerialBlock block(22, bytes);
  SFileSaveTicket ticket;
  ticket.Read(block);

  // A client with one listed ticket on a private file (an error block deletes it).
  static const std::string target = GetPrivateTempFolder() + "/fuzz_filesave.d01";
  SRemoteFileSave client;
  SFileSaveTicket t = client.CreateTicket(2, target);
  if (t.valid && size >= 4) {
    std::string payload = bytes;
    // Half of the inputs address the listed ticket, so the write and state branches are taken.
    if (data[0] & 1)
      payload.replace(0, 4, std::string(reinterpret_cast<const char *>(&t.id), 4));
    client.HandleTransferBlock(payload, (data[0] & 2) ? 1 : 0);
  }
  client.Take(t.id, true);
  return 0;
}
