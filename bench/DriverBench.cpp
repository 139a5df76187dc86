// The driver against the raw client loop: the same work done once through the
// driver's slots (the IB65 build loaded as a dbExpress host loads it:
// getSQLDriverINTERBASE, connection, command, cursor) and once through
// libfbclient called directly with our own descriptor areas, on a database
// this program generates. Each work is repeated in pairs, the order of the two
// sides alternating, the two sides of a pair taking turns (TTurns); the ratio
// dbx/raw of each pair is reported as median and min-max, and the checksums
// of the values both sides read must agree.
//
//   quzbench_driver [--rows N] [--reps N] [--turns N] [--server] [--quick]
//
// --server also runs every work over a loopback test server. Absolute times
// depend on the machine; the ratios are the point. The metadata tree load
// and the DDL text of the fixture schema are timed too (absolute only).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bcd.h"
#include "ChildProcess.h"
#include "DbxHost.h"
#include "DynLib.h"
#include "FirebirdEnv.h"
#include "FixtureSchema.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "XoQuz.h"
#include "XoQuzClientApi.h"
#include "XoQuzMetaData.h"
#include "XoQuzMetaStream.h"

namespace quz::bench {
namespace {

// ---- settings -----------------------------------------------------------------

struct TOptions {
  // Rows sizes the read table. Blobs and Inserts have no option of their own: they are these
  // defaults, or 10000 with --quick, and ParseOptions caps both at Rows.
  int64_t Rows = 1000000;
  int64_t Blobs = 100000;
  int64_t Inserts = 100000;
  int Reps = 5;
  // Turns each side of a repetition takes (see TTurns); 1 runs each side's
  // work whole, one after the other.
  int Turns = 50;
  bool Server = false;
  // Only this work ("rows", "blobs", "inserts"), and no memory or metadata
  // figures: for profiling one path.
  std::string Work;
  // Hidden: one side of the memory measurement in a process of its own.
  std::string MemoryChild;  // "raw" or "dbx"
  // Database the memory child attaches to. The parent passes it on the command line, because the
  // child generates nothing itself.
  std::string Target;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: quzbench_driver [--rows N] [--reps N] [--turns N] [--server] [--quick] "
               "[--work rows|blobs|inserts]\n");
  std::exit(2);
}

// Reads the options first and applies --quick after the loop, so the position of --quick does not
// matter and an explicit --rows wins over it. For example "--quick --rows 5000 --reps 5" gives
// 5000 rows, 3 repetitions, and blobs and inserts cut from 10000 to 5000. A number that does not
// parse makes stoll or stoi throw, which main reports with exit code 1, while Usage exits with 2.
TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  bool rows_given = false;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current option and moves i onto it, so the loop does not read
    // the value as an option. Usage does not return, so a missing value never reaches argv[++i].
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (arg == "--rows") {
      options.Rows = std::stoll(value());
      rows_given = true;
    } else if (arg == "--reps") {
      options.Reps = std::stoi(value());
    } else if (arg == "--turns") {
      options.Turns = std::stoi(value());
    } else if (arg == "--server") {
      options.Server = true;
    } else if (arg == "--quick") {
      quick = true;
    } else if (arg == "--work") {
      options.Work = value();
    } else if (arg == "--memory-child") {
      options.MemoryChild = value();
    } else if (arg == "--target") {
      options.Target = value();
    } else {
      Usage();
    }
  }
  if (quick) {
    if (!rows_given) options.Rows = 100000;
    options.Blobs = 10000;
    options.Inserts = 10000;
    options.Reps = std::min(options.Reps, 3);
  }
  // Later code relies on these minimums: RunWorks divides by Turns, and Median needs at least one
  // repetition.
  if (options.Rows < 1 || options.Reps < 1 || options.Turns < 1) Usage();
  options.Blobs = std::min(options.Blobs, options.Rows);
  options.Inserts = std::min(options.Inserts, options.Rows);
  return options;
}

// ---- taking turns -------------------------------------------------------------

// The two sides of a paired repetition run on two threads that take turns,
// one slice of their work each (their loops call Turn once per row), only
// one of them running at any time: the slow spells of a shared machine, which
// last longer than a turn, fall on both sides alike instead of on whichever
// side ran whole at the time. Each side's time is the sum of its own turns;
// the hand-overs are counted on neither.
class TTurns {
 public:
  struct TTimes {
    double Wall = 0, Cpu = 0;
  };

  // Runs both works to their ends, `first` (0: dbx, 1: raw) taking the first
  // turn, each turn `slice` calls of Turn long. Rethrows the first failure.
  static void Run(const std::function<void()>& dbx, const std::function<void()>& raw, int first,
                  int64_t slice, TTimes& dbx_times, TTimes& raw_times);

  // Called by the work loops once per row; hands the turn over every slice
  // rows. Nothing outside a run.
  static void Turn() {
    // current_ is set only while Play runs a work on this thread. In warm-up runs and in the
    // memory child it is null, and the call costs one test. Inside a run Left counts down from the
    // slice: 1000000 rows in 50 turns give 20000 calls before Pass hands over.
    TSide* side = current_;
    if (side != nullptr && --side->Left <= 0) side->Owner->Pass(*side);
  }

 private:
  // One side's own state, kept on Run's stack. Id is 0 for dbx and 1 for raw; it indexes done_ and
  // is the value turn_ takes when this side may run, so 1 - Id is the other side. Only the side's
  // own thread touches it until Run has joined both threads.
  struct TSide {
    TTurns* Owner = nullptr;
    int Id = 0;
    int64_t Left = 0;
    TTimes Times;
    std::chrono::steady_clock::time_point WallStart;
    double CpuStart = 0;
  };

  void WaitFor(std::unique_lock<std::mutex>& lock, int id) {
    // The condition is tested before sleeping and after each wake-up, so a turn granted before
    // this thread began to wait is not lost and a spurious wake-up does not start it early.
    ready_.wait(lock, [&] { return turn_ == id; });
  }
  void Begin(TSide& side);
  void End(TSide& side);
  void Pass(TSide& side);
  void Play(TSide& side, const std::function<void()>& work);

  // Each thread has its own pointer, which lets the work loops call Turn without being handed a
  // side and lets the same loops run outside a paired run.
  static thread_local TSide* current_;
  std::mutex mutex_;
  std::condition_variable ready_;
  // turn_, done_ and failure_ are shared by the two threads and, once these have started, are
  // accessed only under mutex_. slice_ is set before the threads start and only read afterwards.
  int turn_ = 0;
  bool done_[2] = {false, false};
  int64_t slice_ = 1;
  std::exception_ptr failure_;
};

thread_local TTurns::TSide* TTurns::current_ = nullptr;

double CpuSeconds();

// Starts a slice once the thread holds the turn. The processor clock is read before the wall
// clock, and End reads them in the opposite order, so the wall interval does not include the
// getrusage calls.
void TTurns::Begin(TSide& side) {
  side.Left = slice_;
  side.CpuStart = CpuSeconds();
  side.WallStart = std::chrono::steady_clock::now();
}

void TTurns::End(TSide& side) {
  side.Times.Wall +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - side.WallStart).count();
  // CpuSeconds covers the whole process. The difference can be charged to this side because the
  // other side's thread is waiting between Begin and End.
  side.Times.Cpu += CpuSeconds() - side.CpuStart;
}

// Ends the running slice, gives the turn away, sleeps until it comes back and starts a new slice.
// End comes before the lock and Begin after the wait, so neither the hand-over nor the other
// side's work enters this side's times.
void TTurns::Pass(TSide& side) {
  End(side);
  {
    std::unique_lock lock(mutex_);
    // A finished side does not hand the turn back, so waiting for it would hang. Once it is done,
    // the remaining side goes straight on to its next slice.
    if (!done_[1 - side.Id]) {
      turn_ = 1 - side.Id;
      ready_.notify_all();
      WaitFor(lock, side.Id);
    }
  }
  Begin(side);
}

// Body of each side's thread: waits for its first turn, runs the work between Begin and End, then
// marks the side done and releases the other one. The final part also runs after a failure,
// because the other thread may be waiting for the turn and Run joins both.
void TTurns::Play(TSide& side, const std::function<void()>& work) {
  {
    std::unique_lock lock(mutex_);
    WaitFor(lock, side.Id);
  }
  current_ = &side;
  Begin(side);
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    // An exception leaving a thread's function would terminate the program, so it is kept here and
    // thrown again by Run on the calling thread.
    failure = std::current_exception();
  }
  End(side);
  current_ = nullptr;
  std::lock_guard lock(mutex_);
  // Only the first failure is kept. The other side still runs to its end, and a second failure is
  // dropped.
  if (failure && !failure_) failure_ = failure;
  done_[side.Id] = true;
  turn_ = 1 - side.Id;
  ready_.notify_all();
}

void TTurns::Run(const std::function<void()>& dbx, const std::function<void()>& raw, int first,
                 int64_t slice, TTimes& dbx_times, TTimes& raw_times) {
  TTurns turns;
  turns.turn_ = first;
  // The callers' division can give 0, for example 10 inserts over 50 turns. A slice of one row is
  // the shortest turn.
  turns.slice_ = std::max<int64_t>(slice, 1);
  TSide dbx_side, raw_side;
  dbx_side.Owner = raw_side.Owner = &turns;
  raw_side.Id = 1;
  std::thread dbx_thread([&] { turns.Play(dbx_side, dbx); });
  std::thread raw_thread([&] { turns.Play(raw_side, raw); });
  dbx_thread.join();
  raw_thread.join();
  // Thrown before the times are copied, so after a failure the caller's two results are left as
  // they were.
  if (turns.failure_) std::rethrow_exception(turns.failure_);
  dbx_times = dbx_side.Times;
  raw_times = raw_side.Times;
}

// ---- checksums and value forms both sides share ------------------------------

// Order-dependent: both sides mix the same values in the same order.
struct TChecksum {
  // Value holds the running sum and Count the rows. Mix does not touch Count; the read loops raise
  // it themselves, so it can be compared separately. The multiplication after each xor is what
  // makes the order of the values matter.
  uint64_t Value = 1469598103934665603ULL;
  int64_t Count = 0;
  void Mix(uint64_t v) { Value = (Value ^ v) * 1099511628211ULL; }
  void MixBytes(const char* data, size_t size) {
    // Starting from the size separates texts that differ only in length. Full eight-byte words are
    // folded first and the rest byte by byte: 11 bytes make one word and three single bytes. The
    // result enters Value as one number.
    uint64_t acc = size;
    size_t k = 0;
    for (; k + 8 <= size; k += 8) {
      uint64_t word;
      std::memcpy(&word, data + k, 8);
      acc = (acc ^ word) * 0x9E3779B97F4A7C15ULL;
    }
    for (; k < size; ++k) acc = (acc ^ static_cast<unsigned char>(data[k])) * 1099511628211ULL;
    Mix(acc);
  }
  // A null mixes a fixed marker instead of being skipped, so a null on one side against a value on
  // the other changes the sum. An empty text mixes 0 and so differs from a null.
  void MixNull() { Mix(0xDEADBEEFCAFEULL); }
};

struct TCivil {
  int Year, Month, Day;
};

// The server counts days from 1858-11-17 (day 40587 is 1970-01-01).
constexpr int32_t kUnixDay = 40587;

// Moves the day count to one that starts on March 1 of year 0 and splits it into 400-year eras of
// 146097 days. With March as first month the leap day is the last day of a year. Day 51544 gives z
// 730425, era 4, doe 146037, yoe 399, doy 306 and mp 10, which is January 1; the year becomes 399
// + 1600 + 1 = 2000.
TCivil CivilFromServerDate(int32_t date) {
  int64_t z = static_cast<int64_t>(date) - kUnixDay + 719468;
  // Integer division cuts toward zero, so a negative z is first lowered to get the floor. For z =
  // -1 this gives era -1 instead of 0 and keeps doe within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (month <= 2)), month, day};
}

// The inverse of CivilFromServerDate, with January and February counted as months 10 and 11 of the
// year before. For 2000-01-01 the year becomes 1999, era 4, yoe 399, doy 306 and doe 146037, which
// gives day 51544 again. The date is not checked for validity.
int32_t ServerDateFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int32_t>(era * 146097 + doe - 719468 + kUnixDay);
}

void MixStamp(TChecksum& sum, int year, int month, int day, int hour, int minute, int second,
              int ms) {
  // The date goes into the upper 32 bits and the milliseconds of the day into the lower. A day has
  // at most 86399999 of them, so the two parts do not overlap.
  sum.Mix((((static_cast<uint64_t>(year) * 13 + month) * 32 + day) << 32) |
          static_cast<uint64_t>(((hour * 60 + minute) * 60 + second) * 1000 + ms));
}

// The scaled integer a TBcd holds, brought to `places` decimals. Up to
// sixteen digits are the record's first eight bytes read as one word and
// folded lane by lane (digit pairs, then four, eight and sixteen digits), as
// a host that decodes every record does; longer records go digit by digit.
int64_t BcdToScaled(const TBcd& bcd, int places) {
  int64_t value = 0;
  const int precision = bcd.Precision;
  // A precision of 0 must not enter the word path, because it would shift by the full 64 bits. It
  // takes the digit loop instead, which runs zero times and leaves 0.
  if (precision >= 1 && precision <= 16) {
    uint64_t word = 0;
    std::memcpy(&word, bcd.Fraction, sizeof word);
    // The first byte holds the leading digits, so on a little-endian machine the bytes are
    // reversed to make it the highest one. The shift then drops the unused digits and right-aligns
    // the rest: for 12345 the word becomes hexadecimal 12345.
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    word >>= 64 - 4 * precision;
    // Each step joins neighbouring lanes, high part times its weight plus low part. For 12345 the
    // bytes become 1, 23 and 45, the 16-bit lanes then hold 1 and 2345, and the next step joins
    // them to 12345.
    word = (word >> 4 & 0x0F0F0F0F0F0F0F0FULL) * 10 + (word & 0x0F0F0F0F0F0F0F0FULL);
    word = (word >> 8 & 0x00FF00FF00FF00FFULL) * 100 + (word & 0x00FF00FF00FF00FFULL);
    word = (word >> 16 & 0x0000FFFF0000FFFFULL) * 10000 + (word & 0x0000FFFF0000FFFFULL);
    value = static_cast<int64_t>((word >> 32) * 100000000 + (word & 0xFFFFFFFFULL));
  } else {
    for (int k = 0; k < precision; ++k) {
      const uint8_t byte = bcd.Fraction[k / 2];
      value = value * 10 + ((k % 2) == 0 ? byte >> 4 : byte & 0x0F);
    }
  }
  // The low six bits count the decimals held and the top bit is the sign. With places 2, a record
  // of 125 with one decimal becomes 1250, the form in which the raw side reads the column. Surplus
  // decimals are cut toward zero.
  int have = bcd.SignSpecialPlaces & 0x3F;
  for (; have < places; ++have) value *= 10;
  for (; have > places; --have) value /= 10;
  return (bcd.SignSpecialPlaces & 0x80) != 0 ? -value : value;
}

// ---- the raw client -------------------------------------------------------------

using Status = ISC_STATUS;
using Handle = isc_handle;
using XDA = XSQLDA_V1;
using XVar = XSQLVAR_V1;
constexpr uint16_t kDaVersion = 1;
constexpr uint16_t kDialect = 3;
constexpr Status kSegment = 335544366;
constexpr Status kSegstrEof = 335544367;

// Entry points of the client library as typed pointers. bind casts each looked-up address to its
// field's type without a check, so a declaration here has to match the client's real signature.
struct TFbClient {
  Status (*attach)(Status*, int16_t, const char*, Handle*, int16_t, const char*);
  Status (*detach)(Status*, Handle*);
  Status (*start_multiple)(Status*, Handle*, int16_t, void*);
  Status (*commit)(Status*, Handle*);
  Status (*rollback)(Status*, Handle*);
  Status (*allocate)(Status*, Handle*, Handle*);
  Status (*prepare)(Status*, Handle*, Handle*, uint16_t, const char*, uint16_t, XDA*);
  Status (*describe)(Status*, Handle*, uint16_t, XDA*);
  Status (*describe_bind)(Status*, Handle*, uint16_t, XDA*);
  Status (*execute)(Status*, Handle*, Handle*, uint16_t, const XDA*);
  Status (*fetch)(Status*, Handle*, uint16_t, const XDA*);
  Status (*free_statement)(Status*, Handle*, uint16_t);
  Status (*open_blob2)(Status*, Handle*, Handle*, Handle*, ISC_QUAD*, uint16_t, const uint8_t*);
  Status (*blob_info)(Status*, Handle*, int16_t, const char*, int16_t, char*);
  Status (*get_segment)(Status*, Handle*, uint16_t*, uint16_t, char*);
  Status (*close_blob)(Status*, Handle*);
  int32_t (*interpret)(char*, unsigned, const Status**);

  explicit TFbClient(const std::string& path) {
    ModuleHandle module = LoadModule(path);
    if (module == kNoModule) throw std::runtime_error("cannot load " + path);
    // Throws at the first missing name, so a constructed object has every pointer set. The module
    // is not unloaded here, which keeps the addresses usable for the rest of the process.
    auto bind = [&](auto& entry, const char* name) {
      void* address = FindSymbol(module, name);
      if (address == nullptr) throw std::runtime_error(std::string("client lacks ") + name);
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
    };
    bind(attach, "isc_attach_database");
    bind(detach, "isc_detach_database");
    bind(start_multiple, "isc_start_multiple");
    bind(commit, "isc_commit_transaction");
    bind(rollback, "isc_rollback_transaction");
    bind(allocate, "isc_dsql_allocate_statement");
    bind(prepare, "isc_dsql_prepare");
    bind(describe, "isc_dsql_describe");
    bind(describe_bind, "isc_dsql_describe_bind");
    bind(execute, "isc_dsql_execute");
    bind(fetch, "isc_dsql_fetch");
    bind(free_statement, "isc_dsql_free_statement");
    bind(open_blob2, "isc_open_blob2");
    bind(blob_info, "isc_blob_info");
    bind(get_segment, "isc_get_segment");
    bind(close_blob, "isc_close_blob");
    bind(interpret, "fb_interpret");
  }
};

const TFbClient& Client() {
  // Loaded on first use and not deleted, so the table is still there for sessions closed late in
  // the program. Initialization of a local static is thread-safe, so either side may come first.
  static const TFbClient* client = new TFbClient(test::ClientLibraryPath());
  return *client;
}

// Throws if the status vector reports an error, that is if it starts with 1 followed by a nonzero
// code. fb_interpret moves vector past each message it returns and gives 0 at the end, so the text
// becomes "attach: first message: second message". Call it before the same status array is passed
// to another client call.
void Check(const Status* status, const char* what) {
  if (status[0] != 1 || status[1] == 0) return;
  std::string text = what;
  char line[512];
  const Status* vector = status;
  while (Client().interpret(line, sizeof line, &vector) > 0) text += std::string(": ") + line;
  throw std::runtime_error(text);
}

// A descriptor area of n columns on the heap.
struct TArea {
  std::vector<char> Bytes;
  // The declared area ends in an array of one sqlvar, so the space for n columns is the offset of
  // that array plus n entries, with at least one. The zero fill leaves all data and indicator
  // pointers null until TRowBuffers binds them.
  explicit TArea(int n) : Bytes(offsetof(XDA, sqlvar) + std::max(n, 1) * sizeof(XVar), 0) {
    Get()->version = kDaVersion;
    Get()->sqln = static_cast<int16_t>(std::max(n, 1));
  }
  XDA* Get() { return reinterpret_cast<XDA*>(Bytes.data()); }
  XVar& Var(int k) { return (&Get()->sqlvar[0])[k]; }
};

// Points every column of an area at a buffer of its own.
struct TRowBuffers {
  std::vector<std::vector<char>> Data;
  std::vector<int16_t> Nulls;
  void Bind(TArea& area) {
    // Uses sqld, the count the client filled in, so the area must have been described before.
    const int n = area.Get()->sqld;
    Data.assign(n, {});
    Nulls.assign(n, 0);
    for (int k = 0; k < n; ++k) {
      XVar& v = area.Var(k);
      // A VARYING column needs two more bytes for its length prefix, and each buffer gets eight
      // spare ones: a length of 40 gives 50 bytes. Clearing the low bit of sqltype removes the
      // nullable flag before the comparison.
      Data[k].assign(v.sqllen + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0) + 8, 0);
      v.sqldata = Data[k].data();
      v.sqlind = &Nulls[k];
    }
  }
};

class TRawSession {
 public:
  TRawSession(const std::string& target, bool remote) {
    Status status[kStatusWords] = {};
    // The parameter block is a version byte followed by items of tag, one length byte and value,
    // so a value must be shorter than 256 bytes. Tag 28 carries the user name and 29 the password,
    // which is sent only to a server.
    std::string dpb(1, '\1');
    auto add = [&](char tag, const std::string& value) {
      dpb += tag;
      dpb += static_cast<char>(value.size());
      dpb += value;
    };
    add(28, remote ? test::TestServer::User() : std::string(test::kSysdbaUser));
    if (remote) add(29, test::TestServer::Password());
    Client().attach(status, static_cast<int16_t>(target.size()), target.c_str(), &db_,
                    static_cast<int16_t>(dpb.size()), dpb.data());
    Check(status, "attach");
  }
  ~TRawSession() {
    Status status[kStatusWords] = {};
    // A transaction is still open here only if a work failed before Commit. It is rolled back
    // before the detach, and both results are ignored because a destructor should not throw.
    if (tr_ != 0) Client().rollback(status, &tr_);
    Client().detach(status, &db_);
  }

  // The transaction the driver's side of the same work runs in: its
  // default one (wait, read committed, record versions) for reads, a
  // repeatable-read one (wait, concurrency) for the inserts.
  enum class TMode { Read, Write };
  void Start(TMode mode = TMode::Read) {
    static const char read_tpb[] = {3, 6, 15, 17};  // version3, wait, read committed, rec version
    static const char write_tpb[] = {3, 6};         // version3, wait (concurrency, write)
    ISC_TEB teb{&db_,
                static_cast<int32_t>(mode == TMode::Read ? sizeof read_tpb : sizeof write_tpb),
                mode == TMode::Read ? read_tpb : write_tpb};
    Status status[kStatusWords] = {};
    Client().start_multiple(status, &tr_, 1, &teb);
    Check(status, "start transaction");
  }
  void Commit() {
    Status status[kStatusWords] = {};
    Client().commit(status, &tr_);
    Check(status, "commit");
  }

  // Prepares sql into a new statement; `out` receives its described columns.
  Handle Prepare(const std::string& sql, std::unique_ptr<TArea>& out) {
    Status status[kStatusWords] = {};
    Handle statement = 0;
    Client().allocate(status, &db_, &statement);
    Check(status, "allocate");
    // Starts with room for one column, since the real number is known only after the prepare. If
    // sqld is larger, the area is replaced by one of that size and described again: the six-column
    // select takes this way, while the insert returns no columns and keeps the first area.
    out = std::make_unique<TArea>(1);
    Client().prepare(status, &tr_, &statement, static_cast<uint16_t>(sql.size()), sql.c_str(),
                     kDialect, out->Get());
    Check(status, "prepare");
    if (out->Get()->sqld > out->Get()->sqln) {
      out = std::make_unique<TArea>(out->Get()->sqld);
      Client().describe(status, &statement, kDaVersion, out->Get());
      Check(status, "describe");
    }
    return statement;
  }
  void Drop(Handle& statement) {
    Status status[kStatusWords] = {};
    // Option 2 drops the statement together with its open cursor, where 1 would only close the
    // cursor.
    Client().free_statement(status, &statement, 2);
    Check(status, "free statement");
  }

  Handle& Db() { return db_; }
  Handle& Tr() { return tr_; }

 private:
  Handle db_ = 0;
  Handle tr_ = 0;
};

// Column order of the generated rows: ID, NAME, AMOUNT, STAMP, SMALL, CODE.
constexpr const char* kRowColumns = "ID, NAME, AMOUNT, STAMP, SMALL, CODE";

// Mixes one fetched row in the order of kRowColumns, the same order and value forms as
// DbxReadRows, so a change here needs the same change there. Only NAME and SMALL are tested for
// null: the other columns are NOT NULL in ROWS_T, and the insert works give them a value in each
// row.
void MixRawRow(TChecksum& sum, TArea& area) {
  const XVar* v = &area.Get()->sqlvar[0];
  auto is_null = [](const XVar& var) { return var.sqlind != nullptr && *var.sqlind == -1; };
  int32_t id;
  std::memcpy(&id, v[0].sqldata, 4);
  sum.Mix(static_cast<uint32_t>(id));
  if (is_null(v[1])) {
    sum.MixNull();
  } else {
    uint16_t length;
    std::memcpy(&length, v[1].sqldata, 2);
    sum.MixBytes(v[1].sqldata + 2, length);
  }
  int64_t cents;
  std::memcpy(&cents, v[2].sqldata, 8);
  sum.Mix(static_cast<uint64_t>(cents));
  int32_t stamp[2];
  std::memcpy(stamp, v[3].sqldata, 8);
  const TCivil civil = CivilFromServerDate(stamp[0]);
  // The time counts ten-thousandths of a second. 01:02:03.004 is stored as 37230040, which splits
  // into 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 40 / 10 = 4 milliseconds.
  const uint32_t t = static_cast<uint32_t>(stamp[1]);
  MixStamp(sum, civil.Year, civil.Month, civil.Day, t / 36000000, t / 600000 % 60, t / 10000 % 60,
           t % 10000 / 10);
  if (is_null(v[4])) {
    sum.MixNull();
  } else {
    int16_t small;
    std::memcpy(&small, v[4].sqldata, 2);
    sum.Mix(static_cast<uint16_t>(small));
  }
  // CODE is mixed at its full described length, padding blanks included. The driver's side mixes
  // up to the terminating zero, so the sums agree only if the driver returns those blanks too.
  sum.MixBytes(v[5].sqldata, static_cast<size_t>(v[5].sqllen));
  ++sum.Count;
}

TChecksum RawReadRows(TRawSession& session, const std::string& where) {
  TChecksum sum;
  session.Start();
  std::unique_ptr<TArea> out;
  Handle statement =
      session.Prepare(std::string("SELECT ") + kRowColumns + " FROM ROWS_T " + where, out);
  TRowBuffers buffers;
  // The column buffers are bound once and overwritten by each fetch, so a row has to be mixed
  // before the next one is fetched.
  buffers.Bind(*out);
  Status status[kStatusWords] = {};
  Client().execute(status, &session.Tr(), &statement, kDaVersion, nullptr);
  Check(status, "execute");
  while (Client().fetch(status, &statement, kDaVersion, out->Get()) == 0) {
    MixRawRow(sum, *out);
    TTurns::Turn();
  }
  // The loop ends on any nonzero result. The end of the rows leaves no error in the status vector,
  // so only a real failure throws here.
  Check(status, "fetch");
  session.Drop(statement);
  session.Commit();
  return sum;
}

TChecksum RawReadBlobs(TRawSession& session, int64_t count) {
  TChecksum sum;
  session.Start();
  std::unique_ptr<TArea> out;
  Handle statement = session.Prepare(
      "SELECT ID, BODY FROM BLOBS_T WHERE ID <= " + std::to_string(count) + " ORDER BY ID", out);
  TRowBuffers buffers;
  buffers.Bind(*out);
  Status status[kStatusWords] = {};
  Client().execute(status, &session.Tr(), &statement, kDaVersion, nullptr);
  Check(status, "execute");
  std::vector<char> body(4096);
  static const char items[] = {6, 1};  // total length, end
  while (Client().fetch(status, &statement, kDaVersion, out->Get()) == 0) {
    // Called at the top of the loop because a null blob leaves it through continue; here each row
    // counts toward the slice exactly once.
    TTurns::Turn();
    XVar* v = &out->Get()->sqlvar[0];
    int32_t id;
    std::memcpy(&id, v[0].sqldata, 4);
    sum.Mix(static_cast<uint32_t>(id));
    if (*v[1].sqlind == -1) {
      sum.MixNull();
      continue;
    }
    ISC_QUAD blob_id;
    std::memcpy(&blob_id, v[1].sqldata, 8);
    Handle blob = 0;
    Client().open_blob2(status, &session.Db(), &session.Tr(), &blob, &blob_id, 0, nullptr);
    Check(status, "open blob");
    char info[32];
    Client().blob_info(status, &blob, sizeof items, items, sizeof info, info);
    Check(status, "blob info");
    uint16_t item_length;
    // The reply is the item byte, a two-byte length and the value, hence the offsets 1 and 3.
    // total starts at zero because the value may be shorter than four bytes.
    std::memcpy(&item_length, info + 1, 2);
    uint32_t total = 0;
    std::memcpy(&total, info + 3, std::min<size_t>(item_length, 4));
    if (body.size() < total) body.resize(total);
    uint32_t got = 0;
    while (got < total) {
      uint16_t actual = 0;
      // The length argument has 16 bits, so one call asks for at most 65535 bytes and a blob of
      // 150000 needs at least three. kSegment means that part of the segment is still unread, and
      // the loop simply goes on behind what it already has.
      const uint16_t ask = static_cast<uint16_t>(std::min<uint32_t>(total - got, 65535));
      const Status rc = Client().get_segment(status, &blob, &actual, ask, body.data() + got);
      if (rc != 0 && rc != kSegment) {
        if (rc == kSegstrEof) break;
        Check(status, "get segment");
      }
      got += actual;
    }
    Client().close_blob(status, &blob);
    Check(status, "close blob");
    // Only the bytes received are mixed, so a blob that ends before its announced length changes
    // the sum. Null blobs are mixed but not counted.
    sum.MixBytes(body.data(), got);
    ++sum.Count;
  }
  Check(status, "fetch");
  session.Drop(statement);
  session.Commit();
  return sum;
}

// ---- the rows the inserts send --------------------------------------------------

struct TInsertRow {
  int32_t Id;
  std::string Name;
  int64_t Cents;
  int Year, Month, Day, Hour, Minute, Second, Ms;
  bool SmallNull;
  int16_t Small;
  std::string Code;
};

// Derives every field from i alone, so both sides and all repetitions send identical rows and
// their batches can be compared. The periods 30, 9000, 13 and 977 vary the name lengths, dates,
// nulls and codes independently of each other.
std::vector<TInsertRow> MakeInsertRows(int64_t count) {
  std::vector<TInsertRow> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int64_t i = 1; i <= count; ++i) {
    TInsertRow r;
    r.Id = static_cast<int32_t>(i);
    // With at most 100000 inserts the name has up to 4 + 6 + 29 = 39 characters and fits the
    // VARCHAR(40) column.
    r.Name = "ins " + std::to_string(i) + std::string(static_cast<size_t>(i % 30), 'y');
    // Gives values from -50000000 to 49999999, both signs included; row 1 gets -49992081, which is
    // -499920.81.
    r.Cents = (i * 7919) % 100000000 - 50000000;
    const TCivil civil = CivilFromServerDate(static_cast<int32_t>(51544 + i % 9000));
    r.Year = civil.Year;
    r.Month = civil.Month;
    r.Day = civil.Day;
    r.Hour = static_cast<int>(i % 24);
    r.Minute = static_cast<int>(i % 60);
    r.Second = static_cast<int>(i * 7 % 60);
    r.Ms = static_cast<int>(i % 1000);
    r.SmallNull = i % 13 == 0;
    r.Small = static_cast<int16_t>(i % 30000 - 15000);
    r.Code = "K" + std::to_string(i % 977);
    rows.push_back(std::move(r));
  }
  return rows;
}

constexpr const char* kInsertSql =
    "INSERT INTO INS_T (BATCH, ID, NAME, AMOUNT, STAMP, SMALL, CODE) VALUES (?, ?, ?, ?, ?, ?, ?)";

// Sends all rows through one prepared statement in one transaction, like DbxInsert. The prepare,
// the drop and the commit happen inside the call and so count toward the measured time on both
// sides.
void RawInsert(TRawSession& session, const std::vector<TInsertRow>& rows, int32_t batch) {
  session.Start(TRawSession::TMode::Write);
  std::unique_ptr<TArea> out;
  Handle statement = session.Prepare(kInsertSql, out);
  TArea in(7);
  Status status[kStatusWords] = {};
  Client().describe_bind(status, &statement, kDaVersion, in.Get());
  Check(status, "describe bind");
  TRowBuffers buffers;
  buffers.Bind(in);
  XVar* v = &in.Get()->sqlvar[0];
  for (int k = 0; k < 7; ++k) v[k].sqltype |= 1;  // every parameter may be null
  // The batch number is the same for all rows and stays in its buffer, so it is written once. The
  // indicators start at 0 from Bind, and only the one of SMALL changes in the loop.
  std::memcpy(v[0].sqldata, &batch, 4);
  for (const TInsertRow& r : rows) {
    std::memcpy(v[1].sqldata, &r.Id, 4);
    const uint16_t length = static_cast<uint16_t>(r.Name.size());
    std::memcpy(v[2].sqldata, &length, 2);
    std::memcpy(v[2].sqldata + 2, r.Name.data(), length);
    std::memcpy(v[3].sqldata, &r.Cents, 8);
    // The reverse of the split in MixRawRow: days, then ten-thousandths of a second, so a
    // millisecond counts as 10. The largest value, 863999990, fits in 32 bits.
    const int32_t stamp[2] = {ServerDateFromCivil(r.Year, r.Month, r.Day),
                              ((r.Hour * 60 + r.Minute) * 60 + r.Second) * 10000 + r.Ms * 10};
    std::memcpy(v[4].sqldata, stamp, 8);
    *v[5].sqlind = r.SmallNull ? -1 : 0;
    // Copied even for a null row, where the indicator of -1 makes the value irrelevant.
    std::memcpy(v[5].sqldata, &r.Small, 2);
    // CHAR(20): blank-padded to the declared length.
    std::memset(v[6].sqldata, ' ', static_cast<size_t>(v[6].sqllen));
    std::memcpy(v[6].sqldata, r.Code.data(), std::min<size_t>(r.Code.size(), v[6].sqllen));
    Client().execute(status, &session.Tr(), &statement, kDaVersion, in.Get());
    Check(status, "execute insert");
    TTurns::Turn();
  }
  session.Drop(statement);
  session.Commit();
}

// ---- the driver side ------------------------------------------------------------

std::string DriverPath() { return QUZ_BENCH_DRIVER_LIB; }

class TDbxSession {
 public:
  TDbxSession(const std::string& target, bool remote)
      : library_(std::make_unique<TDbxDriverLibrary>(DriverPath())) {
    Expect(library_->GetDriver(test::ClientLibraryPath().c_str(), driver_), "driver");
    Expect(driver_.Call(&ISQLDriverSlots::getSQLConnection, connection_.Out()), "connection");
    // Set before connect, so that the driver works in the same dialect 3 the raw side passes when
    // it prepares.
    connection_.Call(&ISQLConnectionSlots::SetOption, eConnSqlDialect, intptr_t{3});
    const std::string user = remote ? test::TestServer::User() : test::kSysdbaUser;
    const std::string password = remote ? test::TestServer::Password() : "";
    if (connection_.Call(&ISQLConnectionSlots::connect, target.c_str(), user.c_str(),
                         password.c_str()) != DBXERR_NONE)
      throw std::runtime_error("connect: " + DbxErrorMessage(connection_));
  }
  ~TDbxSession() {
    // Disconnects while the connection object is still held, then releases the connection before
    // the driver that made it.
    connection_.Call(&ISQLConnectionSlots::disconnect);
    connection_.Reset();
    driver_.Reset();
  }

  TDbxRef<ISQLCommand> NewCommand() {
    TDbxRef<ISQLCommand> command;
    Expect(connection_.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), "command");
    return command;
  }
  const TDbxRef<ISQLConnection>& Connection() const { return connection_; }

 private:
  static void Expect(SQLResult result, const char* what) {
    if (result != DBXERR_NONE) throw std::runtime_error(std::string("driver: ") + what);
  }

  // Declared first and therefore destroyed last: the objects below call code inside this library
  // and have to be released before it goes. This order also covers a constructor that throws, when
  // the destructor body does not run.
  std::unique_ptr<TDbxDriverLibrary> library_;
  TDbxRef<ISQLDriver> driver_;
  TDbxRef<ISQLConnection> connection_;
};

template <typename I>
void Expect(const TDbxRef<I>& object, SQLResult result, const char* what) {
  // Takes the message text from the object whose call failed, so pass the command for command
  // errors and the connection for transaction errors.
  if (result != DBXERR_NONE)
    throw std::runtime_error(std::string(what) + ": " + DbxErrorMessage(object));
}

// Prepares without parameters and returns the open cursor. The readers keep the command alive
// until they have released this cursor.
TDbxRef<ISQLCursor> DbxRun(const TDbxRef<ISQLCommand>& command, const std::string& sql) {
  Expect(command, command.Call(&ISQLCommandSlots::prepare, sql.c_str(), uint16_t{0}), "prepare");
  TDbxRef<ISQLCursor> cursor;
  Expect(command, command.Call(&ISQLCommandSlots::execute, cursor.Out()), "execute");
  return cursor;
}

// The transaction a read work runs in on the driver's side: read committed
// (wait, record versions, the block of the raw side's reads), begun for the
// work and committed after it, as the raw side does. A transaction kept open
// across the repetitions (the connection's default one) would make the
// engine check every record's version against the transaction state cache
// instead of the oldest-interesting shortcut the raw side's new transactions
// take: engine work, the same through either interface, that is no part of
// what the driver adds.
class TDbxReadTransaction {
 public:
  explicit TDbxReadTransaction(TDbxSession& session) : session_(session) {
    // Each read transaction gets a new number from 1000 up, while DbxInsert uses its batch number
    // plus one, starting at 3. The number is what ties a command to its transaction.
    static uint32_t next_id = 1000;
    desc_ = TTransactionDesc{next_id++, 0, xilREADCOMMITTED, 0};
    Expect(session_.Connection(),
           session_.Connection().Call(&ISQLConnectionSlots::beginTransaction, &desc_), "begin");
  }
  TDbxRef<ISQLCommand> NewCommand() {
    TDbxRef<ISQLCommand> command = session_.NewCommand();
    // Commands made here are tied to this transaction before anything is prepared, so their reads
    // do not fall into the connection's default one.
    Expect(command,
           command.Call(&ISQLCommandSlots::SetOption, eCommTransactionID,
                        static_cast<intptr_t>(desc_.TransactionID)),
           "transaction");
    return command;
  }
  void Commit() {
    Expect(session_.Connection(), session_.Connection().Call(&ISQLConnectionSlots::commit, &desc_),
           "commit");
  }

 private:
  TDbxSession& session_;
  TTransactionDesc desc_{};
};

// The counterpart of RawReadRows: same select, same mixing order, but through the cursor's slots.
// Column numbers start at 1 here, where the raw side's descriptors start at 0.
TChecksum DbxReadRows(TDbxSession& session, const std::string& where) {
  TChecksum sum;
  TDbxReadTransaction transaction(session);
  TDbxRef<ISQLCommand> command = transaction.NewCommand();
  TDbxRef<ISQLCursor> cursor =
      DbxRun(command, std::string("SELECT ") + kRowColumns + " FROM ROWS_T " + where);
  // The slot table is fetched once, so each call in the loop goes straight through a function
  // pointer without a wrapper of the benchmark adding to the driver's time.
  const ISQLCursorSlots& slots = *cursor.Get()->slots;
  ISQLCursor* c = cursor.Get();
  char name[64], code[64];
  TBcd amount;
  TSQLTimeStamp stamp;
  int32_t id = 0, blank = 0;
  int16_t small = 0;
  SQLResult result;
  while ((result = slots.next(c)) == DBXERR_NONE) {
    slots.getLong(c, 1, &id, &blank);
    sum.Mix(static_cast<uint32_t>(id));
    slots.getString(c, 2, name, &blank);
    if (blank != 0)
      sum.MixNull();
    else
      sum.MixBytes(name, std::strlen(name));
    slots.getBcd(c, 3, &amount, &blank);
    // Brought to two decimals, this equals the stored integer the raw side mixes. The decoding is
    // part of the time of the dbx side.
    sum.Mix(static_cast<uint64_t>(BcdToScaled(amount, 2)));
    slots.getTimeStamp(c, 4, &stamp, &blank);
    MixStamp(sum, stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
             static_cast<int>(stamp.fractions));
    slots.getShort(c, 5, &small, &blank);
    if (blank != 0)
      sum.MixNull();
    else
      sum.Mix(static_cast<uint16_t>(small));
    if (slots.getString(c, 6, code, &blank) != DBXERR_NONE)
      throw std::runtime_error("getString: " + DbxErrorMessage(cursor));
    sum.MixBytes(code, std::strlen(code));
    ++sum.Count;
    TTurns::Turn();
  }
  // Only DBXERR_EOF is a normal end; any other result that stopped the loop is an error.
  if (result != DBXERR_EOF) throw std::runtime_error("next: " + DbxErrorMessage(cursor));
  // The cursor goes first, then the command, and the commit comes last, when nothing opened in the
  // transaction is still held.
  cursor.Reset();
  command.Call(&ISQLCommandSlots::close);
  command.Reset();
  transaction.Commit();
  return sum;
}

TChecksum DbxReadBlobs(TDbxSession& session, int64_t count) {
  TChecksum sum;
  TDbxReadTransaction transaction(session);
  TDbxRef<ISQLCommand> command = transaction.NewCommand();
  TDbxRef<ISQLCursor> cursor =
      DbxRun(command,
             "SELECT ID, BODY FROM BLOBS_T WHERE ID <= " + std::to_string(count) + " ORDER BY ID");
  const ISQLCursorSlots& slots = *cursor.Get()->slots;
  ISQLCursor* c = cursor.Get();
  std::vector<char> body(4096);
  int32_t id = 0, blank = 0;
  SQLResult result;
  while ((result = slots.next(c)) == DBXERR_NONE) {
    TTurns::Turn();
    slots.getLong(c, 1, &id, &blank);
    sum.Mix(static_cast<uint32_t>(id));
    // The size is asked first because the buffer must be large enough before getBlob fills it; the
    // raw side asks for the length in the same place. A null is known from this call and skips the
    // second one.
    uint32_t size = 0;
    if (slots.getBlobSize(c, 2, &size, &blank) != DBXERR_NONE)
      throw std::runtime_error("getBlobSize: " + DbxErrorMessage(cursor));
    if (blank != 0) {
      sum.MixNull();
      continue;
    }
    if (body.size() < size) body.resize(size);
    if (slots.getBlob(c, 2, body.data(), &blank, size) != DBXERR_NONE)
      throw std::runtime_error("getBlob: " + DbxErrorMessage(cursor));
    sum.MixBytes(body.data(), size);
    ++sum.Count;
  }
  if (result != DBXERR_EOF) throw std::runtime_error("next: " + DbxErrorMessage(cursor));
  cursor.Reset();
  command.Call(&ISQLCommandSlots::close);
  command.Reset();
  transaction.Commit();
  return sum;
}

// The host forms of the insert rows, made before the clock starts.
struct TDbxInsertRows {
  // Both lists run parallel to the rows they were built from: entry k belongs to row k, so
  // DbxInsert must get the same rows in the same order.
  std::vector<TBcd> Amounts;
  std::vector<TSQLTimeStamp> Stamps;
  explicit TDbxInsertRows(const std::vector<TInsertRow>& rows) {
    for (const TInsertRow& r : rows) {
      Amounts.push_back(ScaledIntegerToBcd(r.Cents, 2));
      TSQLTimeStamp s{};
      s.year = static_cast<int16_t>(r.Year);
      s.month = static_cast<uint16_t>(r.Month);
      s.day = static_cast<uint16_t>(r.Day);
      s.hour = static_cast<uint16_t>(r.Hour);
      s.minute = static_cast<uint16_t>(r.Minute);
      s.second = static_cast<uint16_t>(r.Second);
      s.fractions = static_cast<uint32_t>(r.Ms);
      Stamps.push_back(s);
    }
  }
};

void DbxInsert(TDbxSession& session, const std::vector<TInsertRow>& rows,
               const TDbxInsertRows& forms, int32_t batch) {
  TTransactionDesc desc{static_cast<uint32_t>(batch + 1), 0, xilREPEATABLEREAD, 0};
  Expect(session.Connection(),
         session.Connection().Call(&ISQLConnectionSlots::beginTransaction, &desc), "begin");
  TDbxRef<ISQLCommand> command = session.NewCommand();
  Expect(command,
         command.Call(&ISQLCommandSlots::SetOption, eCommTransactionID,
                      static_cast<intptr_t>(desc.TransactionID)),
         "transaction");
  Expect(command, command.Call(&ISQLCommandSlots::prepare, kInsertSql, uint16_t{7}), "prepare");
  const ISQLCommandSlots& slots = *command.Get()->slots;
  ISQLCommand* c = command.Get();
  // The slot takes a non-const pointer, hence the const_cast for an input parameter. The pointers
  // passed refer to the caller's rows and forms, which outlive the execute that follows.
  auto set = [&](uint16_t number, uint16_t type, const void* value, int32_t is_null) {
    if (slots.setParameter(c, number, 0, paramIN, type, 0, 0, 0, 0, const_cast<void*>(value),
                           is_null) != DBXERR_NONE)
      throw std::runtime_error("setParameter: " + DbxErrorMessage(command));
  };
  for (size_t k = 0; k < rows.size(); ++k) {
    const TInsertRow& r = rows[k];
    set(1, fldINT32, &batch, 0);
    set(2, fldINT32, &r.Id, 0);
    set(3, fldZSTRING, r.Name.c_str(), 0);
    set(4, fldBCD, &forms.Amounts[k], 0);
    set(5, fldDATETIME, &forms.Stamps[k], 0);
    set(6, fldINT16, &r.Small, r.SmallNull ? 1 : 0);
    set(7, fldZSTRING, r.Code.c_str(), 0);
    ISQLCursor* cursor = nullptr;
    if (slots.execute(c, &cursor) != DBXERR_NONE)
      throw std::runtime_error("execute: " + DbxErrorMessage(command));
    // If an execute returns a cursor it is released at once, otherwise one could pile up for each
    // row.
    if (cursor != nullptr) cursor->slots->Release(cursor);
    TTurns::Turn();
  }
  command.Call(&ISQLCommandSlots::close);
  command.Reset();
  Expect(session.Connection(), session.Connection().Call(&ISQLConnectionSlots::commit, &desc),
         "commit");
}

// ---- the generated database -----------------------------------------------------

std::string GenerateScript(const TOptions& options) {
  // Builds the three tables and fills two of them by arithmetic on I, so the embedded and the
  // served database hold the same data. The terminator changes to ^ because the block bodies
  // contain semicolons. Steps of 1001 milliseconds give the stamps varying fractions: row 1 is
  // 00:00:01.001. Blob lengths run from 1000 to 1047.
  return "CREATE TABLE ROWS_T (ID INTEGER NOT NULL, NAME VARCHAR(40), AMOUNT NUMERIC(15,2) NOT "
         "NULL, STAMP TIMESTAMP NOT NULL, SMALL SMALLINT, CODE CHAR(20) NOT NULL);\n"
         "CREATE TABLE BLOBS_T (ID INTEGER NOT NULL PRIMARY KEY, BODY BLOB SUB_TYPE TEXT);\n"
         "CREATE TABLE INS_T (BATCH INTEGER, ID INTEGER, NAME VARCHAR(40), AMOUNT NUMERIC(15,2), "
         "STAMP TIMESTAMP, SMALL SMALLINT, CODE CHAR(20));\n"
         "COMMIT;\n"
         "SET TERM ^ ;\n"
         "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " +
         std::to_string(options.Rows) +
         ") DO BEGIN "
         "INSERT INTO ROWS_T VALUES (:I, 'row ' || :I || ' ' || RPAD('', MOD(:I, 25), 'x'), "
         "(MOD(:I * 7919, 100000000) - 50000000) * 0.01, "
         "DATEADD(:I * 1001 MILLISECOND TO TIMESTAMP '2000-01-01 00:00:00'), "
         "IIF(MOD(:I, 17) = 0, NULL, MOD(:I, 30000) - 15000), 'C' || MOD(:I, 1000)); "
         "I = I + 1; END END^\n"
         "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " +
         std::to_string(options.Blobs) +
         ") DO BEGIN "
         "INSERT INTO BLOBS_T VALUES (:I, IIF(MOD(:I, 101) = 0, NULL, "
         "RPAD('blob ' || :I || ' ', 1000 + MOD(:I, 48), 'abcdefghij' || :I))); "
         "I = I + 1; END END^\n"
         "SET TERM ; ^\n"
         "COMMIT;\n";
}

// ---- timing and reports ---------------------------------------------------------

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds of the whole process (an embedded engine works in the
// caller's thread and in threads of its own).
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Adds user and system time, each given as whole seconds plus microseconds.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Entry k of each list comes from repetition k. The ratios are dbx over raw, so a value above 1
// means the driver took longer.
struct TPaired {
  std::vector<double> Dbx, Raw, Ratio, CpuRatio;
};

// Works on a copy because it sorts. An even count averages the middle two: 1.00, 1.02, 1.04 and
// 1.10 give 1.03. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Report(const char* work, const TPaired& runs, double target, uint64_t dbx_sum,
            uint64_t raw_sum, int64_t count) {
  const auto [lo, hi] = std::minmax_element(runs.Ratio.begin(), runs.Ratio.end());
  // This is the median of the pairs' ratios, not the ratio of the two medians, so each run is
  // compared with the one it shared its time with. A missed target is only printed and does not
  // change the exit code.
  const double ratio = Median(runs.Ratio);
  std::printf("%-34s dbx %8.3f s  raw %8.3f s  ratio %.3f (%.3f-%.3f)  target <= %.2f %s\n", work,
              Median(runs.Dbx), Median(runs.Raw), ratio, *lo, *hi, target,
              ratio <= target ? "met" : "MISSED");
  const auto [cpu_lo, cpu_hi] = std::minmax_element(runs.CpuRatio.begin(), runs.CpuRatio.end());
  std::printf("%-34s cpu time ratio %.3f (%.3f-%.3f)\n", "", Median(runs.CpuRatio), *cpu_lo,
              *cpu_hi);
  // On a shared machine other work only ever adds time: each side's fastest
  // run is its least disturbed one.
  const double dbx_best = *std::min_element(runs.Dbx.begin(), runs.Dbx.end());
  const double raw_best = *std::min_element(runs.Raw.begin(), runs.Raw.end());
  std::printf("%-34s best of %zu: dbx %.3f s  raw %.3f s  ratio %.3f\n", "", runs.Dbx.size(),
              dbx_best, raw_best, dbx_best / raw_best);
  std::printf("%-34s checksum dbx %016llx raw %016llx over %lld %s\n", "",
              (unsigned long long)dbx_sum, (unsigned long long)raw_sum, (long long)count,
              dbx_sum == raw_sum ? "equal" : "DIFFER");
  std::fflush(stdout);
}

// Runs both sides reps times, alternating which goes first, after one
// unreported warm-up pair.
TPaired Pair(int reps, int64_t slice, const std::function<void(int)>& dbx,
             const std::function<void(int)>& raw) {
  TPaired runs;
  // The warm-up runs each side whole on the calling thread, outside TTurns, so Turn does nothing.
  // Its number of -1 gives the inserts the batches 2 and 3, apart from the measured ones.
  dbx(-1);
  raw(-1);
  for (int rep = 0; rep < reps; ++rep) {
    TTurns::TTimes d, r;
    // Even repetitions let dbx take the first turn and odd ones raw.
    TTurns::Run([&] { dbx(rep); }, [&] { raw(rep); }, rep % 2, slice, d, r);
    runs.Dbx.push_back(d.Wall);
    runs.Raw.push_back(r.Wall);
    runs.Ratio.push_back(d.Wall / r.Wall);
    runs.CpuRatio.push_back(d.Cpu / r.Cpu);
  }
  return runs;
}

// Collects the comparisons of all works in both modes. Nothing sets it back to true, so one
// mismatch makes the program exit with 1.
bool g_all_equal = true;

void RunWorks(const TOptions& options, const std::string& target, bool remote, const char* mode) {
  std::printf("\n== %s: %lld rows, %lld blobs, %lld inserts, %d paired repetitions\n", mode,
              (long long)options.Rows, (long long)options.Blobs, (long long)options.Inserts,
              options.Reps);
  // Both sessions stay open for all works, so the time to connect is in none of the figures.
  TRawSession raw(target, remote);
  TDbxSession dbx(target, remote);

  auto wanted = [&](const char* work) { return options.Work.empty() || options.Work == work; };
  if (wanted("rows")) {
    // Each repetition overwrites these, so the sums compared are those of the last one.
    TChecksum d, r;
    const TPaired runs = Pair(
        options.Reps, options.Rows / options.Turns, [&](int) { d = DbxReadRows(dbx, ""); },
        [&](int) { r = RawReadRows(raw, ""); });
    Report("read rows, every column", runs, 1.05, d.Value, r.Value, d.Count);
    g_all_equal &= d.Value == r.Value && d.Count == r.Count && d.Count == options.Rows;
  }
  if (wanted("blobs")) {
    TChecksum d, r;
    const TPaired runs = Pair(
        options.Reps, options.Blobs / options.Turns,
        [&](int) { d = DbxReadBlobs(dbx, options.Blobs); },
        [&](int) { r = RawReadBlobs(raw, options.Blobs); });
    Report("read text blobs (size + blob)", runs, remote ? 1.10 : 1.05, d.Value, r.Value, d.Count);
    // The count leaves out null blobs and is therefore not compared with options.Blobs: each 101st
    // body is null, so 100000 rows give 99010.
    g_all_equal &= d.Value == r.Value && d.Count == r.Count;
  }
  if (wanted("inserts")) {
    const std::vector<TInsertRow> rows = MakeInsertRows(options.Inserts);
    const TDbxInsertRows forms(rows);
    // Batches: dbx even, raw odd; each batch is read back to compare.
    int32_t last_dbx = 0, last_raw = 0;
    // Repetition 0 writes batches 4 and 5, repetition 4 writes 12 and 13. Earlier batches stay in
    // the table, and the two variables remember the last pair for the check.
    const TPaired runs = Pair(
        options.Reps, options.Inserts / options.Turns,
        [&](int rep) { DbxInsert(dbx, rows, forms, last_dbx = 2 * (rep + 2)); },
        [&](int rep) { RawInsert(raw, rows, last_raw = 2 * (rep + 2) + 1); });
    // Both batches are read through the raw client, so a difference comes from what was stored and
    // not from how it was read. This happens after the timed runs.
    auto read_back = [&](int32_t batch) {
      TChecksum sum;
      // Read back with the row checksum of the read work.
      raw.Start();
      std::unique_ptr<TArea> out;
      Handle statement = raw.Prepare(std::string("SELECT ") + kRowColumns +
                                         " FROM INS_T WHERE BATCH = " + std::to_string(batch),
                                     out);
      TRowBuffers buffers;
      buffers.Bind(*out);
      Status status[kStatusWords] = {};
      Client().execute(status, &raw.Tr(), &statement, kDaVersion, nullptr);
      Check(status, "execute");
      while (Client().fetch(status, &statement, kDaVersion, out->Get()) == 0) MixRawRow(sum, *out);
      raw.Drop(statement);
      raw.Commit();
      return sum;
    };
    const TChecksum d = read_back(last_dbx), r = read_back(last_raw);
    Report("prepared inserts, one transaction", runs, 1.05, d.Value, r.Value, d.Count);
    g_all_equal &= d.Value == r.Value && d.Count == r.Count && d.Count == options.Inserts;
  }
}

// ---- peak memory ----------------------------------------------------------------

// The child side: reads `rows` rows through one side and prints its peak
// resident size in KiB.
int MemoryChild(const TOptions& options) {
  // The parent's Firebird environment, so that both processes share its lock
  // folder (the support library made a fresh one before main).
  for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP"}) {
    const std::string saved = std::string("QUZ_BENCH_") + name;
    // Has to happen before the first session loads the client library. Variables the parent did
    // not have are left alone.
    if (const char* value = std::getenv(saved.c_str())) setenv(name, value, 1);
  }
  const std::string where = "WHERE ID <= " + std::to_string(options.Rows);
  TChecksum sum;
  if (options.MemoryChild == "raw") {
    TRawSession raw(options.Target, false);
    sum = RawReadRows(raw, where);
  } else {
    TDbxSession dbx(options.Target, false);
    sum = DbxReadRows(dbx, where);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ChildPeak reads exactly these two numbers from the start of the output, so nothing may be
  // printed before them.
  std::printf("%ld %lld\n", usage.ru_maxrss, (long long)sum.Count);
  return 0;
}

// Starts this same program again through /proc/self/exe and passes the Firebird variables under
// other names, from which MemoryChild restores them. A nonzero exit or output without two numbers
// throws; the row count serves only for that test.
long ChildPeak(const std::string& side, int64_t rows, const std::string& target) {
  test::EnvOverrides env;
  for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP"})
    if (const char* value = std::getenv(name))
      env.emplace_back(std::string("QUZ_BENCH_") + name, value);
  const test::ProcessResult result =
      test::RunProcess({"/proc/self/exe", "--memory-child", side, "--rows", std::to_string(rows),
                        "--target", target},
                       env, 600);
  long peak = 0;
  long long count = 0;
  if (result.ExitCode != 0 || std::sscanf(result.Output.c_str(), "%ld %lld", &peak, &count) != 2)
    throw std::runtime_error("memory child failed: " + result.Output);
  return peak;
}

void ReportMemory(const TOptions& options, const std::string& target) {
  std::printf("\n== peak memory (embedded, own process per side, resident KiB)\n");
  // Measuring a small and the full row count shows whether the memory of a side grows with the
  // number of rows read.
  for (int64_t rows : {int64_t{1000}, options.Rows}) {
    const long raw = ChildPeak("raw", rows, target);
    const long dbx = ChildPeak("dbx", rows, target);
    std::printf("%-10lld rows  raw %8ld  dbx %8ld  extra %6ld KiB\n", (long long)rows, raw, dbx,
                dbx - raw);
  }
}

// ---- metadata ---------------------------------------------------------------------

void ReportMetadata(int reps) {
  std::printf("\n== metadata of the fixture schema (embedded, absolute times)\n");
  const test::TestDatabase fixture = test::BuildFixtureDatabase();
  TXoQuzDataBase database;
  database.SetLibraryName(test::ClientLibraryPath());
  database.SetDatabaseName(fixture.Path());
  database.SetUserName(test::kSysdbaUser);
  database.SetConnected(true);
  std::vector<double> load, ddl;
  size_t bytes = 0;
  // One load before the loop, outside the timing, keeps first-use costs out of the figures.
  database.MetadataTree(true);
  for (int rep = 0; rep < reps; ++rep) {
    const TMetaDataBase* root = nullptr;
    load.push_back(Seconds([&] { root = database.MetadataTree(true); }));
    ddl.push_back(Seconds([&] {
      // A new stream in each repetition, so bytes is the size of one text and not a running total.
      TMetaMemoryStream stream;
      root->WriteDDL(stream);
      bytes = stream.Size();
    }));
  }
  database.SetConnected(false);
  std::printf("%-34s %8.2f ms (%.2f-%.2f)\n", "metadata tree load", Median(load) * 1e3,
              *std::min_element(load.begin(), load.end()) * 1e3,
              *std::max_element(load.begin(), load.end()) * 1e3);
  std::printf("%-34s %8.2f ms (%.2f-%.2f), %zu bytes\n", "DDL text of the tree", Median(ddl) * 1e3,
              *std::min_element(ddl.begin(), ddl.end()) * 1e3,
              *std::max_element(ddl.begin(), ddl.end()) * 1e3, bytes);
}

int Main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  // The child branch comes before PrepareFirebirdEnvironment, so that the child uses its parent's
  // environment and not one of its own.
  if (!options.MemoryChild.empty()) return MemoryChild(options);
  test::PrepareFirebirdEnvironment();
  std::printf("quzbench_driver: %u cores, driver %s\n", std::thread::hardware_concurrency(),
              DriverPath().c_str());
  std::printf("generating the embedded database...\n");
  std::fflush(stdout);
  // Lives until the end of Main, since the works and the memory children all open its file.
  const test::TestDatabase database;
  const double made = Seconds([&] { database.Run(GenerateScript(options)); });
  std::printf("generated in %.1f s\n", made);
  RunWorks(options, database.Path(), false, "embedded");
  if (options.Work.empty()) {
    ReportMemory(options, database.Path());
    ReportMetadata(options.Reps);
  }
  if (options.Server) {
    // The second round generates the same data on the server and compares the same works over the
    // connection; memory and metadata are measured only for the embedded engine.
    test::TestServer server;
    server.Start();
    const std::string path = server.CreateDatabase("bench.fdb");
    const std::string target = server.ConnectionString(path);
    const double served = Seconds([&] {
      test::RunScript(
          target, GenerateScript(options),
          test::IsqlOptions().WithLogin(test::TestServer::User(), test::TestServer::Password()));
    });
    std::printf("\ngenerated the served database in %.1f s\n", served);
    RunWorks(options, target, true, "loopback server");
  }
  std::printf("\nchecksums %s\n", g_all_equal ? "all equal" : "DIFFER");
  return g_all_equal ? 0 : 1;
}

}  // namespace
}  // namespace quz::bench

int main(int argc, char** argv) {
  try {
    return quz::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    // Any failure, from attaching to a broken memory child, ends here with exit code 1, the same
    // code as differing checksums; the message on stderr tells them apart.
    std::fprintf(stderr, "quzbench_driver: %s\n", error.what());
    return 1;
  }
}
