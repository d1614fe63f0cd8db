// The data push of the service tick: every request of one client becomes at most one plot-trace
// record (tcpDataUpdate), reduced to the client's point budget and in the sample width it chose.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/PlotTraceStream.h"
#include "engine/AcquisitionManager.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "streams/DataTransfer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The client's own flags are the low eight bits of its setting; the bits above carry its point
// budget in the options and are not ours.
constexpr uint32_t kClientFlagBits = 0xFF;

// (count - 1) / budget + 1 in bits 16-31. A budget below 1 asks for no reduction (step 1) and an
// empty trace has nothing to reduce; a step past 16 bits is held at the largest one.
uint32_t ReductionBits(int64_t count, int32_t budget) {
  uint32_t step = 1;
  if (budget >= 1 && count > 0) {
    const uint32_t n = uint32_t(std::min<int64_t>(count, INT32_MAX));
    step = (n - 1) / uint32_t(budget) + 1;
  }
  return std::min<uint32_t>(step, 0xFFFF) << 16;
}

// The variable's values as the x array of count points: false when it has fewer (its axis
// would be read past its end) and when none are bound.
bool VariableAxis(SVariable *variable, int64_t count, std::vector<double> &x) {
  if (!variable)
    return false;
  x = variable->GetValues();
  return count >= 0 && x.size() >= std::size_t(count) && !x.empty();
}

// Evenly spaced values, so that start and step say the same.
bool EvenlySpaced(const std::vector<double> &x, int64_t count) {
  if (count < 3)
    return true;
  const double step = x[1] - x[0];
  const double tolerance = 1e-9 * std::max(std::fabs(step), std::fabs(x[0]) + std::fabs(step));
  for (int64_t i = 2; i < count; ++i)
    if (std::fabs((x[std::size_t(i)] - x[std::size_t(i - 1)]) - step) > tolerance)
      return false;
  return true;
}

} // namespace

void SServer::PushDataTransfers(int32_t clientId, SServerContext &context, std::vector<int32_t> &channelUse) {
  std::lock_guard<TCriticalSection> contextLock(context.Lock);
  context.ScopeMaxPoints = std::max<int32_t>(context.ScopeMaxPoints, 100);
  SExperiment *experiment = Daemon ? Daemon->GetExperiment() : nullptr;
  SAcquisitionManager *acquisition = Daemon ? Daemon->GetAcquisitionManager() : nullptr;
  // New scan data since the last tick (taken by the tick), or since now.
  const bool newData = pushNewData_ || TestFlags(2048);
  const bool normalise = Daemon && Daemon->normaliseData != 0;

  std::string bytes;
  auto send = [&](const SCompressionParameters &params, const double *x, const double *y, int64_t count,
                  const SDataTransferRequest &request) {
    bytes.clear();
    if (!WritePlotTrace(bytes, params, x, y, count, request))
      return;
    auto *message = new STCPIPSerialBlock(tcpDataUpdate);
    message->TargetClientId = clientId;
    message->SetRawPayload(std::move(bytes));
    PostAll(message);
    bytes = std::string();
  };
  // The straight axis 0, 1, 2, ... as start and step.
  static const double kUnitAxis[2] = {0.0, 1.0};

  for (const std::shared_ptr<SDataTransfer> &held : context.DataTransfers) {
    if (!held)
      continue;
    SDataTransfer &request = *held;
    switch (request.Kind) {
    case SDataTransferRequest::kindChannel: {
      SScopeTraceCopy trace;
      if (!acquisition || request.Index < 0 || !acquisition->CopyScopeTrace(request.Index, trace)) {
        request.Clear();
        break;
      }
      if (std::size_t(request.Index) < channelUse.size())
        channelUse[std::size_t(request.Index)] = 1;
      if (trace.state == SScopeTrace::kCollecting)
        break;
      if (trace.state != SScopeTrace::kReady) {
        request.Clear();
        break;
      }
      const int64_t count = int64_t(trace.values.size());
      SCompressionParameters params((context.ScopeCompression & kClientFlagBits) | ptfXStartStep);
      params.Format |= ReductionBits(count, context.ScopeMaxPoints);
      params.FirstText = "s";
      params.SecondText = trace.acquisition.unitText;
      if (trace.acquisition.changeMask & SSingleAcquisition::kChangedBounds) {
        params.Format |= ptfFurtherValues;
        params.FurtherValues[0] = trace.acquisition.lowerBound;
        params.FurtherValues[1] = trace.acquisition.upperBound;
      }
      const double x[2] = {0.0, trace.acquisition.xStep};
      send(params, x, trace.values.data(), count, request);
      request.Clear();
      break;
    }
    case SDataTransferRequest::kindPlugin: {
      for (const auto &plugin : Plugins) {
        if (!plugin || plugin->GetName() != request.Text)
          continue;
        const int32_t s = plugin->GetState();
        if (s != SDaemon::dsRun && s != SDaemon::dsTune)
          continue;
        std::ostringstream out;
        plugin->WriteTransferData(request, out);
        std::string data = std::move(out).str();
        if (data.empty())
          continue;
        auto *message = new STCPIPSerialBlock(tcpDataUpdate);
        message->TargetClientId = clientId;
        message->SetRawPayload(std::move(data));
        PostAll(message);
      }
      request.Clear();
      break;
    }
    case SDataTransferRequest::kindStream: {
      // The run loop fills Data, Count and State under the experiment's lock.
      if (!experiment)
        break;
      SExperimentLock lock(*experiment);
      if (request.State != 2) {
        request.State = 1;
        request.Clear();
        break;
      }
      request.Fresh = false;
      SDataStream *stream = request.Index >= 0 ? experiment->GetStream(unsigned(request.Index)) : nullptr;
      if (!stream)
        break;
      const int64_t count = request.Data ? request.Count : 0;
      SCompressionParameters params((context.ScanBufferCompression & kClientFlagBits) | ptfXStartStep);
      if (params.Format & ptfThinning)
        params.Format |= ReductionBits(count, context.VisualBufferMaxPoints);
      std::vector<double> x;
      const double *xs = kUnitAxis;
      if (stream->GetStorageMode() == SDataStream::kStoreAccumulate) {
        SVariable *variable = stream->GetBindingObject(request);
        if (VariableAxis(variable, count, x)) {
          params.FirstText = variable->GetUnits();
          xs = x.data();
        }
      }
      params.SecondText = stream->unit;
      static const double kNone = 0.0;
      send(params, xs, request.Data ? request.Data.get() : &kNone, count, request);
      request.State = 1;
      request.Clear();
      break;
    }
    default: {
      if (!experiment)
        break;
      if (!request.Fresh && !newData && request.Kind == SDataTransferRequest::kindArray)
        break;
      request.Fresh = false;
      SExperimentLock lock(*experiment);
      SDataStream *stream = request.Index >= 0 ? experiment->GetStream(unsigned(request.Index)) : nullptr;
      if (!stream)
        break;
      if (stream->GetStorageMode() == SDataStream::kStoreNone)
        request.Kind = SDataTransferRequest::kindArray;
      if (!stream->HasData())
        break;
      stream->ExtractForTransfer(request, normalise);
      const int64_t count = request.Data ? request.Count : 0;
      uint32_t flags;
      int32_t budget;
      if (request.Kind == SDataTransferRequest::kindArray) {
        flags = context.ArrayCompression;
        budget = context.ArrayMaxPoints;
      } else if (request.Kind == SDataTransferRequest::kindScanBuffer) {
        flags = context.ScanBufferCompression;
        budget = context.ScanBufferMaxPoints;
      } else {
        flags = context.VisualBufferCompression;
        budget = context.VisualBufferMaxPoints;
      }
      SCompressionParameters params(flags & kClientFlagBits);
      if (params.Format & ptfThinning)
        params.Format |= ReductionBits(count, budget);
      if (request.Kind == SDataTransferRequest::kindVisualBuffer) {
        params.Format |= ptfExtraValue;
        params.ExtraValue = double(stream->GetWritePosition());
      }
      params.SecondText = stream->unit;
      std::vector<double> x;
      const double *xs = kUnitAxis;
      SVariable *variable = stream->GetBindingObject(request);
      if (VariableAxis(variable, count, x)) {
        params.FirstText = variable->GetUnits();
        xs = x.data();
        if (EvenlySpaced(x, count))
          params.Format |= ptfXStartStep;
      } else {
        // No variable, or one shorter than the data: the points are counted.
        params.Format |= ptfXStartStep;
      }
      static const double kNone = 0.0;
      send(params, xs, request.Data ? request.Data.get() : &kNone, count, request);
      request.Clear();
      break;
    }
    }
  }
}
