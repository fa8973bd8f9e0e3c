// Microbenchmarks of the whole-table passes on the worst tables of 1, 4 and 16 KB,
// and of reading and writing a full table through the DOS file services. A pass
// whose cost grows linearly shows about 4 times the 4 KB time at 16 KB.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/table_maker.h"
#include "lib/platform/dos.h"
#include "lib/rules/link.h"
#include "lib/rules/unlink.h"
#include "lib/rules/validate.h"
#include "lib/tool/directory.h"

namespace qz::bench {
namespace {

constexpr std::uint16_t kOwn = 1;
constexpr std::uint16_t kOther = 2;

// Messages of the passes go nowhere: the benchmarks time the walks, not a terminal.
Output* sink() {
  static Output* out = new Output(std::fopen("/dev/null", "w"));
  return out;
}

table_file indexed(table_file t) {
  index_blocks(t);
  return t;
}

table_pair indexed(table_pair pq) {
  index_blocks(pq.p);
  index_blocks(pq.q);
  return pq;
}

void set_bytes(benchmark::State& state, const table_file& t) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * t.top);
  state.counters["top"] = t.top;
  state.counters["blocks"] = t.block_count;
}

#define QZ_SIZES Arg(1024)->Arg(4096)->Arg(16384)

void BM_index_blocks(benchmark::State& state) {
  table_file t = one_entry_blocks(state.range(0), kOwn, kOther, kOther);
  for (auto _ : state) {
    index_blocks(t);
    benchmark::DoNotOptimize(t.block_count);
  }
  set_bytes(state, t);
}
BENCHMARK(BM_index_blocks)->QZ_SIZES;

// One-entry blocks that name another table: pass 2 walks every block, checks nothing.
void BM_validate_blocks(benchmark::State& state) {
  table_file t = indexed(one_entry_blocks(state.range(0), kOwn, kOther, kOther));
  for (auto _ : state) benchmark::DoNotOptimize(validate_table(t, 0));
  set_bytes(state, t);
}
BENCHMARK(BM_validate_blocks)->QZ_SIZES;

// Every field looks up block 127 behind long blocks, and its entry there.
void BM_validate_fields(benchmark::State& state) {
  table_file t = indexed(own_fields_behind_long_blocks(state.range(0), kOwn));
  for (auto _ : state) benchmark::DoNotOptimize(validate_table(t, 0));
  set_bytes(state, t);
}
BENCHMARK(BM_validate_fields)->QZ_SIZES;

// Links p into q, over and over: q does not change when nothing is added.
void time_link(benchmark::State& state, const table_file& p, table_file& q) {
  for (auto _ : state) benchmark::DoNotOptimize(link_tables(p, q));
  set_bytes(state, p);
}

// p's fields all belong to q's block 127: pass 1 looks each one up there.
void BM_link_fields_to_host(benchmark::State& state) {
  table_pair pq = indexed(fields_in_other_table(state.range(0), kOwn, kOther));
  time_link(state, pq.p, pq.q);
}
BENCHMARK(BM_link_fields_to_host)->QZ_SIZES;

// q's block 127 lists all of p's fields: pass 2 checks each one's reference block.
void BM_link_host_to_fields(benchmark::State& state) {
  table_pair pq = indexed(fields_in_other_table(state.range(0), kOwn, kOther));
  time_link(state, pq.q, pq.p);
}
BENCHMARK(BM_link_host_to_fields)->QZ_SIZES;

// p full of one-entry blocks that name a third table: pass 2 walks every block of p
// and finds nothing for q.
void BM_link_blocks(benchmark::State& state) {
  table_file q = indexed(one_entry_blocks(1024, kOther, 3, 3));
  time_link(state, indexed(one_entry_blocks(state.range(0), kOwn, 3, 3)), q);
}
BENCHMARK(BM_link_blocks)->QZ_SIZES;

// Nothing names the number: one walk over all blocks, nothing changes.
void BM_unlink_walk(benchmark::State& state) {
  table_file t = indexed(one_entry_blocks(state.range(0), kOwn, kOther, kOther));
  for (auto _ : state) {
    unlink_application(t, 5);
    benchmark::DoNotOptimize(t.top);
  }
  set_bytes(state, t);
}
BENCHMARK(BM_unlink_walk)->QZ_SIZES;

// Unlinks number from a fresh copy of t each time (the copy is timed too).
void time_unlink(benchmark::State& state, const table_file& t, std::uint16_t number) {
  table_file work;
  for (auto _ : state) {
    work = t;
    unlink_application(work, number);
    benchmark::DoNotOptimize(work.top);
  }
  set_bytes(state, t);
}

// Every block names the number and is replaced in place.
void BM_unlink_replace(benchmark::State& state) {
  time_unlink(state, indexed(one_entry_blocks(state.range(0), kOwn, kOther, kOther)), kOther);
}
BENCHMARK(BM_unlink_replace)->QZ_SIZES;

// Every block loses its second entry: each deletion moves the rest of the block area.
void BM_unlink_delete(benchmark::State& state) {
  time_unlink(state, indexed(two_entry_blocks(state.range(0), kOwn, kOther)), kOther);
}
BENCHMARK(BM_unlink_delete)->QZ_SIZES;

// q's block 127 loses every entry but its last, which becomes the placeholder: each
// deletion moves the rest of that block.
void BM_unlink_host(benchmark::State& state) {
  time_unlink(state, indexed(fields_in_other_table(state.range(0), kOwn, kOther).q), kOwn);
}
BENCHMARK(BM_unlink_host)->QZ_SIZES;

// A full table in a temporary product directory, reached as drive Q.
class TableOnDisk {
 public:
  TableOnDisk() {
    char templ[] = "/tmp/qz-bench-XXXXXX";
    dir_ = mkdtemp(templ);
    std::string sys = dir_ + "/QZSYS";
    mkdir_ok_ = ::mkdir(sys.c_str(), 0777) == 0;
    setenv("QZ_DRIVE_Q", dir_.c_str(), 1);
    table_file t = one_entry_blocks(kImageSize, kOwn, kOther, kOther);
    std::vector<std::uint8_t> bytes = table_file_bytes(t);
    std::FILE* f = std::fopen((sys + "/QZAATABL.LD4").c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~TableOnDisk() {
    std::string sys = dir_ + "/QZSYS";
    ::unlink((sys + "/QZAATABL.LD4").c_str());
    ::rmdir(sys.c_str());
    ::rmdir(dir_.c_str());
  }
  bool ok() const { return mkdir_ok_; }
  static constexpr const char* kPath = "Q:\\QZSYS\\QZAATABL.LD4";

 private:
  std::string dir_;
  bool mkdir_ok_ = false;
};

void BM_load_table(benchmark::State& state) {
  TableOnDisk disk;
  Dos dos;
  table_services s{dos, sink(), true, {}, {}, 0};
  table_file t;
  for (auto _ : state) {
    int handle = -1;
    if (!disk.ok() || !load_table(s, t, TableOnDisk::kPath, &handle)) {
      state.SkipWithError("the table does not load");
      break;
    }
    dos.close(handle);
  }
  set_bytes(state, t);
}
BENCHMARK(BM_load_table);

void BM_rewrite_table(benchmark::State& state) {
  TableOnDisk disk;
  Dos dos;
  table_services s{dos, sink(), true, {}, {}, 0};
  table_file t;
  int handle = -1;
  if (!disk.ok() || !load_table(s, t, TableOnDisk::kPath, &handle)) {
    state.SkipWithError("the table does not load");
    return;
  }
  t.modified = 1;
  for (auto _ : state) {
    if (rewrite_table(s, handle, t) == 0) {
      state.SkipWithError("the table cannot be written");
      break;
    }
  }
  dos.close(handle);
  set_bytes(state, t);
}
BENCHMARK(BM_rewrite_table)->UseRealTime();

}  // namespace
}  // namespace qz::bench

BENCHMARK_MAIN();
