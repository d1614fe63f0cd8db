/*
 * Exercises SVirtChannel from the making of its events to their transfer. Pulses become pairs of
 * up and down events, which are sorted and then compiled or checked by the rules for connected,
 * exact, potential and blanking sequences. Later tests measure pulse lengths and duty cycle, mark
 * offending events, print the listing, and send channels and whole sequences through serial
 * blocks. Events point back to their channel and carry error bits inside their state, so many
 * checks look at both. Helpers work in microseconds while the channel itself keeps seconds.
 */
#include "ppl/VirtChannel.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace consoleparserspc;

namespace {

// Long double like the times it scales: multiplying turns microseconds into the channel's seconds,
// dividing turns them back.
constexpr long double us = 1e-6L;

struct Ev {
  long double t; // in us
  int32_t state;
};

// Takes the state through StateOf, which leaves out the error bits, so a marked event still
// compares equal to a plain one.
std::vector<Ev> Of(const SVirtChannel &c) {
  std::vector<Ev> v;
  for (const auto &e : c.Events)
    v.push_back({e.Time / us, e.StateOf()});
  return v;
}

// The size check guards the indexing below. It leaves just this helper, so the calling test goes
// on. Times may differ by 1e-9 us, which is one femtosecond.
void ExpectEvents(const SVirtChannel &c, const std::vector<Ev> &want) {
  auto got = Of(c);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(got[i].t), static_cast<double>(want[i].t), 1e-9) << i;
    EXPECT_EQ(got[i].state, want[i].state) << i;
  }
}

// Sorting is needed because pulses are added as pairs: {0, 3} and {1, 2} go in as 0, 3, 1, 2 and
// must be checked as 0, 1, 2, 3.
SVirtChannel WithPulses(std::initializer_list<std::pair<double, double>> pulses) {
  SVirtChannel c;
  for (auto p : pulses)
    c.AddPulse(p.first * us, p.second * us, 0);
  c.SortEvents();
  return c;
}

TEST(VirtChannelPulses, LeadTrailAndRefusedPulses) {
  LogCapture log;
  SVirtChannel c;
  // Lead is added to the start and trail to the end, so a negative lead switches on earlier: 1 to
  // 2 us becomes 0.9 to 2.2 us.
  c.Lead = -0.1L * us;
  c.Trail = 0.2L * us;
  c.AddPulse(1 * us, 2 * us, 7);
  ExpectEvents(c, {{0.9L, sbUp}, {2.2L, sbDown}});
  EXPECT_EQ(c.Events[0].Tag, 7);
  EXPECT_EQ(c.Events[0].Channel, &c);
  c.Reset();
  c.Lead = c.Trail = 0;
  c.AddPulse(1 * us, 1 * us, 0); // length 0
  // Half a picosecond is dropped like a length of zero, and silently; the log line is kept for an
  // end that falls before the begin.
  c.AddPulse(1 * us, 1 * us + 5e-13L, 0); // below 1 ps
  EXPECT_TRUE(c.Events.empty());
  EXPECT_FALSE(log.Has("End of pulse before the begin."));
  // The end moves to 2 - 2 = 0 us, before the begin at 1 us, so the pulse is refused and logged.
  c.Trail = -2 * us; // a trail more negative than the length
  c.AddPulse(1 * us, 2 * us, 0);
  EXPECT_TRUE(c.Events.empty());
  EXPECT_TRUE(log.Has("End of pulse before the begin."));
  // The event keeps the pointer it was given, so the shape has to outlive the events. The start
  // event carries it and the end event has none.
  SPulseEventShape shape;
  c.Trail = 0;
  c.AddShapedPulse(0, 1 * us, 0, &shape);
  EXPECT_EQ(c.Events[0].Shape, &shape);
  EXPECT_EQ(c.Events[1].Shape, nullptr);
}

TEST(VirtChannelSequence, ConnectMergesNestedAndJoinsShortGaps) {
  // The gap of 0.5 us is below the connect space of 1 us, so the events at 1 and 1.5 us vanish and
  // one pulse from 0 to 3 us remains.
  SVirtChannel a = WithPulses({{0, 1}, {1.5, 3}});
  a.ConnectSpace = 1 * us;
  EXPECT_TRUE(a.CompileConnect());
  ExpectEvents(a, {{0, sbUp}, {3, sbDown}});

  SVirtChannel b = WithPulses({{0, 1}, {2, 3}}); // gap of exactly the connect space stays
  b.ConnectSpace = 1 * us;
  EXPECT_TRUE(b.CompileConnect());
  ExpectEvents(b, {{0, sbUp}, {1, sbDown}, {2, sbUp}, {3, sbDown}});

  // Up, up, down, down collapses to the outer pair, because the inner pulse adds no time to the
  // outer one.
  SVirtChannel n = WithPulses({{0, 3}, {1, 2}});
  EXPECT_TRUE(n.CompileConnect());
  ExpectEvents(n, {{0, sbUp}, {3, sbDown}});

  SVirtChannel open;
  open.AddEvent(0, 0, sbUp, true);
  open.AddEvent(1 * us, 0, sbUp, true);
  EXPECT_FALSE(open.CompileConnect()); // no closing sbDown
  SVirtChannel empty;
  EXPECT_TRUE(empty.CompileConnect());
}

TEST(VirtChannelSequence, ExactOverlapIsMarked) {
  // The sorted states are up, up, down, down. The second up arrives while the channel is already
  // high, which connecting would merge but an exact sequence must not contain.
  SVirtChannel c = WithPulses({{0, 3}, {1, 2}});
  EXPECT_FALSE(c.CheckSequence());
  ASSERT_EQ(c.Events.size(), 4u);
  EXPECT_EQ(c.Events[1].StateOf(), sbUp);
  // The error bit shares the State field with the level, so it is tested by mask while StateOf
  // still answers sbUp.
  EXPECT_EQ(static_cast<uint32_t>(c.Events[1].State) & ceSeqError, ceSeqError);
  EXPECT_FALSE(c.Events[0].HasError());

  SVirtChannel lead;
  // A down event with no up before it is marked itself.
  lead.AddEvent(0, 0, sbDown, false);
  EXPECT_FALSE(lead.CheckSequence());
  EXPECT_TRUE(lead.Events[0].HasError());

  SVirtChannel high;
  high.AddEvent(0, 0, sbUp, true); // ends high: fails without a mark
  EXPECT_FALSE(high.CheckSequence());
  EXPECT_FALSE(high.Events[0].HasError());
  EXPECT_TRUE(WithPulses({{0, 1}, {2, 3}}).CheckSequence());
}

// A potential channel's pulse: its level at the start, sbDontCare at the end.
void Potential(SVirtChannel &c, double from, double to, bool active) {
  // The end event releases the level instead of switching it, so the next pulse decides what
  // follows.
  c.AddEvent(from * us, 0, active ? sbUp : sbDown, true);
  c.AddEvent(to * us, 0, sbDontCare, false);
}

TEST(VirtChannelSequence, PotentialLevelRules) {
  SVirtChannel a;
  // The release at 1 us disappears and the high level holds until the low pulse at 2 us. The last
  // release goes too, since the channel is already low.
  Potential(a, 0, 1, true);
  Potential(a, 2, 3, false);
  a.SortEvents();
  EXPECT_TRUE(a.CheckPotentialSequence());
  ExpectEvents(a, {{0, sbUp}, {2, sbDown}});

  SVirtChannel b;
  // Low is asked for at 1 us while the first pulse still demands high until 2 us. The later
  // request gets the mark.
  Potential(b, 0, 2, true);
  Potential(b, 1, 3, false);
  b.SortEvents();
  EXPECT_FALSE(b.CheckPotentialSequence());
  EXPECT_EQ(b.Events[1].StateOf(), sbDown);
  EXPECT_TRUE(b.Events[1].HasError());

  SVirtChannel c;
  // After a final high level the release stays in the list as sbFlexEnd, unlike the low ending of
  // the first case.
  Potential(c, 0, 1, true);
  EXPECT_TRUE(c.CheckPotentialSequence());
  ExpectEvents(c, {{0, sbUp}, {1, sbFlexEnd}});

  LogCapture log;
  SVirtChannel d;
  // A release in first place has no level to continue from, so the check fails and logs the
  // reason.
  d.AddEvent(0, 0, sbDontCare, true);
  EXPECT_FALSE(d.CheckPotentialSequence());
  EXPECT_TRUE(log.Has(
      "First event of potential channel has to be different from sbDontCare or sbNoChange."));
}

TEST(VirtChannelSequence, BlankingHoldsTheLinkedChannelLow) {
  // The channel the method is called on supplies the windows and the argument is the one changed:
  // 0 to 10 us with a window from 2 to 3 us is split into 0 to 2 and 3 to 10.
  SVirtChannel linked = WithPulses({{0, 10}});
  SVirtChannel protect = WithPulses({{2, 3}});
  EXPECT_TRUE(protect.ApplyBlanking(linked));
  ExpectEvents(linked, {{0, sbUp}, {2, sbDown}, {3, sbUp}, {10, sbDown}});
  // The inserted edges at 2 and 3 us must belong to the linked channel, not to the one that caused
  // them.
  for (const auto &e : linked.Events)
    EXPECT_EQ(e.Channel, &linked);

  // Both edges lie inside the window, so the pulse disappears altogether and leaves no empty pair
  // behind.
  SVirtChannel inside = WithPulses({{2.2, 2.8}});
  EXPECT_TRUE(protect.ApplyBlanking(inside));
  EXPECT_TRUE(inside.Events.empty());

  SVirtChannel before = WithPulses({{0, 1}}); // nothing after the window's start
  EXPECT_TRUE(protect.ApplyBlanking(before));
  ExpectEvents(before, {{0, sbUp}, {1, sbDown}});
}

TEST(VirtChannelLimits, DutyCycleAndLength) {
  // Lengths of 1 and 2 us add up to 3 us, which is 3 % of 100 us. That equals the limit and must
  // still pass.
  SVirtChannel c = WithPulses({{0, 1}, {10, 12}});
  c.DutyCycleLimit = 3;
  c.MaxLength = 5 * us;
  EXPECT_TRUE(c.MeasureDutyCycle(100 * us));
  EXPECT_DOUBLE_EQ(c.MeasuredDutyCycle, 3.0);
  EXPECT_NEAR(static_cast<double>(c.MeasuredLongest), 2e-6, 1e-15);
  c.Name = "1@mw@pulse";
  EXPECT_EQ(c.CheckLimits(), "Channel 1@mw@pulse is ok.");

  c.DutyCycleLimit = 2.5;
  c.MaxLength = 1.5 * us;
  EXPECT_FALSE(c.MeasureDutyCycle(100 * us));
  EXPECT_TRUE(c.LengthExceeded());
  EXPECT_TRUE(c.DutyExceeded());
  std::string report = c.CheckLimits();
  // Both limits are broken, so both low bits are set: 1 + 2 = 3.
  EXPECT_EQ(c.CheckFlags, 3);
  EXPECT_NE(report.find("Channel 1@mw@pulse. Pulse duration (2 us) exceeds the maximum allowed "
                        "for this channel (1.5 us). "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Duty cycle (3  %) is exceeded the maximum allowed for this channel "
                        "(2.5  %). "),
            std::string::npos)
      << report;

  // A longest pulse exactly at the maximum length passes; a picosecond more fails.
  {
    SVirtChannel at = WithPulses({{0, 1}, {10, 12}});
    at.DutyCycleLimit = 100;
    at.MeasureDutyCycle(100 * us);
    // The maximum is taken from the measured value, not written as 2 us, because 12 us - 10 us may
    // differ in its last bits and this comparison has to be exact.
    const long double longest = at.MeasuredLongest;
    at.MaxLength = longest;
    EXPECT_TRUE(at.MeasureDutyCycle(100 * us));
    EXPECT_FALSE(at.LengthExceeded());
    at.MarkTooLong();
    EXPECT_FALSE(at.Events[2].HasError());
    at.MaxLength = longest - 1e-12L;
    EXPECT_FALSE(at.MeasureDutyCycle(100 * us));
    EXPECT_TRUE(at.LengthExceeded());
    at.MarkTooLong();
    EXPECT_TRUE(at.Events[2].HasError());
    EXPECT_FALSE(at.Events[0].HasError());
  }

  // Both edges of the 2 us pulse are marked, against the 1.5 us limit set above.
  c.MarkTooLong();
  EXPECT_FALSE(c.Events[0].HasError()); // 1 us is allowed
  EXPECT_EQ(static_cast<uint32_t>(c.Events[2].State) & ceTooLong, ceTooLong);
  EXPECT_EQ(static_cast<uint32_t>(c.Events[3].State) & ceTooLong, ceTooLong);
}

TEST(VirtChannelListing, ThreeLinesWithCursorsAndMarks) {
  LogCapture log;
  SVirtChannel c;
  c.Name = "1@mw@pulse";
  c.SetHardChannels("ch1@DUMMY ch2@DUMMY");
  SPulseEventShape shape;
  c.AddShapedPulse(0, 1 * us, 0, &shape);
  c.Events[1].Mark(ceSeqError);
  // Square brackets show the entry a cursor stands on and parentheses the others: the second event
  // and the first hard channel here. The marked event prints "(error)" after its state.
  c.EventCursor = 1;
  c.PulseCursor = 0;
  c.List(true, true);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Text, "--  1@mw@pulse" + std::string(12, ' ') + "-----------------");
  EXPECT_EQ(lines[1].Text, "2 event(s): (0 s,Up,shape), [1 us,Dn(error)]");
  EXPECT_EQ(lines[2].Text, "2 hard channel(s): [ch1@DUMMY], (ch2@DUMMY)");
  EXPECT_EQ(lines[0].Sender, "SVirtChannel");
  EXPECT_EQ(lines[0].Level, 0);

  log.Clear();
  log.SetPriority(2); // echo lines filtered out: nothing is built
  c.List(false, false);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(VirtChannelHardChannels, AddressesAndCursor) {
  SPulse p;
  p.SetAddress("ch1@DUMMY");
  EXPECT_EQ(p.OutputName, "ch1");
  EXPECT_EQ(p.DeviceName, "DUMMY");
  EXPECT_EQ(p.Split, 0);
  EXPECT_FALSE(p.IsResolved());
  SPulse q;
  // Without an "@" neither half is accepted, so the output name becomes "?" as well.
  q.SetAddress("ch1");
  EXPECT_EQ(q.OutputName, "?");
  EXPECT_EQ(q.DeviceName, "?");

  SVirtChannel c;
  // Spaces, semicolons and square brackets all part the addresses, and the leading space yields no
  // empty entry.
  c.SetHardChannels(" a@X;b@Y [c@Z]");
  ASSERT_EQ(c.HardChannels.size(), 3u);
  EXPECT_EQ(c.HardChannels[2].Address, "c@Z");
  EXPECT_EQ(c.ChangedMask & cmStructure, cmStructure);
  // The flags are indexed by the item numbers of the serial block, which is how a changed-only
  // write can pick its items.
  EXPECT_EQ(c.ChangeFlags[1], 1);
  EXPECT_EQ(c.ChangeFlags[7], 1);
  c.ResetPulseCursor();
  EXPECT_EQ(c.CurrentPulse(), nullptr); // unresolved
  // Both indexes have to be set before the cursor hands the entry out; until then the current
  // pulse is null although the list is filled.
  c.HardChannels[0].DeviceIndex = c.HardChannels[0].OutputIndex = 0;
  EXPECT_EQ(c.CurrentPulse(), &c.HardChannels[0]);
  // Three steps from entry 0 lead past the three entries, where null means the end of the list.
  c.NextPulse();
  c.NextPulse();
  c.NextPulse();
  EXPECT_EQ(c.CurrentPulse(), nullptr); // end of list

  SVirtChannel protect;
  // With this flag the text is stored as it is, but no hard channels are made from it.
  protect.Flags = 0x10;
  protect.SetHardChannels("1@mw@pulse");
  EXPECT_TRUE(protect.HardChannels.empty());
  EXPECT_EQ(protect.HardChannelText, "1@mw@pulse");
}

// The timing and limit values all differ, so two fields swapped during the transfer would show.
// The indexes are set after SetHardChannels, because that call builds the list.
SVirtChannel Configured() {
  SVirtChannel c;
  c.Name = "2@mw@pulse";
  c.SetHardChannels("ch1@DUMMY ch3@DUMMY");
  c.HardChannels[1].DeviceIndex = 4;
  c.HardChannels[1].OutputIndex = 2;
  c.Resolved = true;
  c.Kind = ckConnect;
  c.States = {true, false, true};
  c.Lead = 1e-9L;
  c.Trail = -2e-9L;
  c.ConnectSpace = 3e-9L;
  c.Length = 5e-7L;
  c.DutyCycleLimit = 12.5;
  c.MaxLength = 1e-3L;
  c.Flags = 1;
  return c;
}

TEST(VirtChannelTransfer, FullWriteReadsBackEqual) {
  SVirtChannel src = Configured();
  SSerialBlock block(4);
  src.WriteSerialBlock(block, false);
  SVirtChannel dst;
  int32_t mask = dst.ReadSerialBlock(block);
  EXPECT_EQ(mask & cmReadError, 0);
  EXPECT_EQ(mask & (cmChanged | cmTiming | cmStructure), cmChanged | cmTiming | cmStructure);
  EXPECT_EQ(dst.Name, src.Name);
  EXPECT_EQ(dst.HardChannelText, src.HardChannelText);
  EXPECT_EQ(dst.Resolved, true);
  EXPECT_EQ(dst.Kind, ckConnect);
  EXPECT_EQ(dst.States, src.States);
  // The reals are compared exactly: a detour through double would already change 1e-9L where long
  // double is wider.
  EXPECT_EQ(dst.Lead, src.Lead);
  EXPECT_EQ(dst.Trail, src.Trail);
  EXPECT_EQ(dst.ConnectSpace, src.ConnectSpace);
  EXPECT_EQ(dst.Length, src.Length);
  EXPECT_EQ(dst.DutyCycleLimit, src.DutyCycleLimit);
  EXPECT_EQ(dst.MaxLength, src.MaxLength);
  EXPECT_EQ(dst.Flags, 1);
  ASSERT_EQ(dst.HardChannels.size(), 2u);
  EXPECT_EQ(dst.HardChannels[1].DeviceIndex, 4);
  EXPECT_EQ(dst.HardChannels[1].OutputName, "ch3");
  EXPECT_EQ(dst.ChangeFlags[9], 1);
}

TEST(VirtChannelTransfer, ChangedOnlyWriteAndFailures) {
  SVirtChannel src = Configured();
  src.ClearChanged();
  CNFunctionArguments args{CNFunctionArgument(SRValue(2e-9))};
  std::ostringstream out;
  // Changes the lead from 1 ns to 2 ns after the flags were cleared, so item 9 is the one that has
  // to appear as changed.
  src.DoCommand(".LEAD", args, out);
  SSerialBlock block(4);
  src.WriteSerialBlock(block, true);
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  std::vector<int> tags;
  // Item 6 carries a single state bit. It is left out together with item 8, so the order of the
  // remaining items can be compared directly.
  for (auto &it : items)
    if (it.Tag != 6 && it.Tag != 8)
      tags.push_back(it.Tag);
  EXPECT_EQ(tags, (std::vector<int>{4, 9, 7})); // states and hard channels always go along

  // A short extended real ends the read with flag 2.
  SSerialBlock bad(4);
  // Item 10 holds four bytes where an extended real is expected. The name before it has already
  // been taken over and stays, while the kind after it is not read.
  bad.Pack({SSerialBlock(0, "x"), SSerialBlock(10, int32_t(1)), SSerialBlock(3, int32_t(2))});
  SVirtChannel dst;
  int32_t mask = dst.ReadSerialBlock(bad);
  EXPECT_EQ(mask & cmReadError, cmReadError);
  EXPECT_EQ(dst.ChangeFlags[10], 2);
  EXPECT_EQ(dst.Name, "x");
  EXPECT_EQ(dst.Kind, ckExact); // not reached

  // A count far beyond the block is refused before anything is allocated.
  SSerialBlock huge(4);
  // Item 15 announces 2147483647 events with no data behind it, so the count has to be held
  // against the block before the list is sized.
  huge.Pack({SSerialBlock(15, int32_t(0x7fffffff))});
  SVirtChannel h;
  EXPECT_EQ(h.ReadSerialBlock(huge) & cmReadError, cmReadError);
  EXPECT_TRUE(h.Events.empty());
  EXPECT_EQ(h.ChangeFlags[15], 2);
}

TEST(VirtChannelTransfer, StateIndexItems) {
  SVirtChannel c;
  c.States = {false, false, false};
  SSerialBlock b(4);
  // Item 5 positions the next bit; a bit beyond the count is skipped.
  b.Pack({SSerialBlock(5, int32_t(2)), SSerialBlock(6, int32_t(1)), SSerialBlock(6, int32_t(1))});
  // Item 5 moves to bit 2 and the first item 6 sets it. The second would be bit 3 of a list of
  // three, so it is dropped and the list does not grow.
  c.ReadSerialBlock(b);
  EXPECT_EQ(c.States, (std::vector<bool>{false, false, true}));
  // After item 4, item 5 is ignored.
  b.Pack({SSerialBlock(4, int32_t(2)), SSerialBlock(5, int32_t(1)), SSerialBlock(6, int32_t(1))});
  // Item 4 gives the list two entries and restarts at bit 0, so the one bit lands there although
  // item 5 asked for bit 1.
  c.ReadSerialBlock(b);
  EXPECT_EQ(c.States, (std::vector<bool>{true, false}));
}

TEST(VirtChannelTransfer, SequenceBlockGroupsEventsByChannel) {
  SVirtChannel a = Configured();
  SVirtChannel b;
  b.Name = "1@det@acq";
  b.CheckFlags = 2;
  a.AddPulse(0, 1 * us, 0);
  b.AddPulse(0.5L * us, 2 * us, -1);
  // The two channels alternate in time here. These are copies of the events that still point at a
  // and b, so both must live until the block is written.
  std::vector<SChannelEvent> all = {a.Events[0], b.Events[0], a.Events[1], b.Events[1]};
  // Marks the copy and not a's own event, which is why the state read back is compared with
  // all[2].
  all[2].Mark(ceTooLong);
  SSerialBlock block(0);
  WriteSequenceBlock(block, all, "sequence 3");
  std::vector<SVirtChannel> got;
  std::string text;
  ASSERT_TRUE(ReadSequenceBlock(block, got, text));
  EXPECT_EQ(text, "sequence 3");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Name, a.Name);
  EXPECT_EQ(got[0].Flags, a.Flags);
  EXPECT_EQ(got[0].HardChannelText, a.HardChannelText);
  EXPECT_EQ(got[1].CheckFlags, 2);
  ASSERT_EQ(got[0].Events.size(), 2u);
  EXPECT_EQ(got[0].Events[1].State, all[2].State);
  EXPECT_EQ(got[1].Events[0].Tag, -1);
  EXPECT_EQ(got[1].Events[0].Time, b.Events[0].Time);
  // The pointer must lead to the element in the result list, not to the source channel or to a
  // place the list held before it grew.
  EXPECT_EQ(got[1].Events[0].Channel, &got[1]);
}

TEST(VirtChannelCommands, Words) {
  SVirtChannel c;
  c.States = {false, true};
  std::ostringstream out;
  CNFunctionArguments none;
  CNFunctionArguments one{CNFunctionArgument(SRValue(5e-9))};
  CNFunctionArguments text{CNFunctionArgument(SRValue("x"))};
  CNFunctionArguments three{CNFunctionArgument(SRValue(3.0))};

  EXPECT_EQ(c.DoCommand(".LIST", none, out).Type, vtNoValue);
  // The output is compared here, before later commands can add to the stream.
  EXPECT_EQ(out.str(), "LIST\nLEAD\nTRAIL\nPOLarity\n??\n??\n");

  // With a number the command sets the value and returns it; without an argument it returns the
  // present one.
  SRValue r = c.DoCommand(".LEAD", one, out);
  EXPECT_EQ(r.Type, vtDouble);
  EXPECT_DOUBLE_EQ(r.DValue, 5e-9);
  EXPECT_EQ(c.ChangeFlags[9], 1);
  EXPECT_EQ(c.ChangedMask, cmChanged | cmTiming);
  EXPECT_DOUBLE_EQ(c.DoCommand(".LEAD", none, out).DValue, 5e-9);
  EXPECT_DOUBLE_EQ(c.DoCommand(".TRAIL", text, out).DValue, 0.0); // not a number: unchanged
  // A nonzero number counts as true, so 3 is stored and answered as 1.
  EXPECT_EQ(c.DoCommand(".POL", three, out).IValue, 1);
  EXPECT_TRUE(c.Polarity());
  EXPECT_EQ(c.DoCommand(".USE", three, out).IValue, 1);
  EXPECT_TRUE(c.States[0]);
  EXPECT_EQ(c.DoCommand(".lead", one, out).Type, vtError); // words are compared exactly
  EXPECT_EQ(c.DoCommand(".XYZ", none, out).Type, vtError);
  // USE works on the first state, and a channel without states answers 0 instead of indexing an
  // empty list.
  SVirtChannel noStates;
  EXPECT_EQ(noStates.DoCommand(".USE", three, out).IValue, 0);
}

TEST(VirtChannelNames, OrderAndKinds) {
  SVirtChannel a, b, c, d;
  a.Name = "2@mw@pulse";
  b.Name = "10@mw@pulse";
  c.Name = "1@rf@pulse";
  d.Name = "1@zz@acq";
  std::vector<SVirtChannel *> v = {&c, &b, &a, &d};
  // The last part of the name is compared first, then the middle, then the number: "acq" puts
  // 1@zz@acq in front, and "mw" before "rf" puts 10@mw ahead of 1@rf.
  std::sort(v.begin(), v.end(), [](auto *x, auto *y) { return CompareChannelNames(x, y); });
  EXPECT_EQ(v[0], &d);
  EXPECT_EQ(v[1], &a); // 2 before 10: numbers compare as numbers
  EXPECT_EQ(v[2], &b);
  EXPECT_EQ(v[3], &c);
  EXPECT_EQ(ChannelKindName(2), "potential");
  // 7 is the last kind with a name; 8 and -1 test both sides of the range.
  EXPECT_EQ(ChannelKindName(7), "space");
  EXPECT_EQ(ChannelKindName(8), "unknown");
  EXPECT_EQ(ChannelKindName(-1), "unknown");
}

TEST(VirtChannelCopy, EventsFollowTheirChannel) {
  std::vector<SVirtChannel> v(1);
  v[0].AddPulse(0, 1 * us, 0);
  // Growing the vector moves the channel to a new address, so its events have to be pointed at the
  // new place or they would refer to freed memory.
  v.resize(50); // reallocation moves the channels
  EXPECT_EQ(v[0].Events[0].Channel, &v[0]);
  // Copying must redirect the events as well, otherwise the copy's events would still belong to
  // v[0].
  SVirtChannel copy = v[0];
  EXPECT_EQ(copy.Events[1].Channel, &copy);
}

} // namespace
