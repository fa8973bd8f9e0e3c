/*
 * Packs a plan of files and blocks into one table image, and works out plans that bring an image
 * close to a requested size. Each worst case subtracts its fixed parts from the size, fills what
 * is left with entries, and hands the plan to make_table through built. A block's number is simply
 * its place in the plan, so the order of the pushes decides which block a field's block byte or a
 * reference reaches. No state is kept between calls.
 */
#include "bench/table_maker.h"

#include <algorithm>
#include <cstring>

#include "lib/format/bytes.h"
#include "lib/format/load_format.h"

namespace qz::bench {
namespace {

constexpr std::size_t kMaxFieldNumber = 255;  // an entry names a field in one byte
constexpr std::size_t kFieldsPerFile = 200;
constexpr unsigned kFarBlock = kMaxBlockNumber;  // the highest block a field can name
constexpr unsigned kStranger = 31;  // a table number that no worst case links with

// count entries naming table 31 spread over `blocks` regular blocks (at least one
// entry each).
void add_long_blocks(std::vector<std::vector<block_entry>>& out, std::size_t count,
                     unsigned blocks) {
  // Raising count to blocks keeps every block non-empty even when no room is left, so the blocks
  // pushed afterwards keep their numbers. The remainder goes to the first blocks: 10 entries over
  // 4 blocks give 3, 3, 2 and 2.
  count = std::max<std::size_t>(count, blocks);
  for (unsigned b = 0; b < blocks; ++b) {
    std::size_t n = count / blocks + (b < count % blocks ? 1 : 0);
    std::vector<block_entry> block;
    for (std::size_t k = 0; k < n; ++k) {
      field_id id = nth_field(k, kMaxFieldNumber);
      block.push_back(member(kStranger, id.file, id.field));
    }
    out.push_back(block);
  }
}

// Rounds the file count up, so 201 fields need two file entries. This matches uniform_files only
// when that is also called with kFieldsPerFile.
std::size_t file_bytes(std::size_t fields) {
  std::size_t files = (fields + kFieldsPerFile - 1) / kFieldsPerFile;
  return kFileEntrySize * files + kFieldDescSize * fields;
}

// What is left of size for entries, in entries.
std::size_t entries_left(std::size_t size, std::size_t used) {
  // The comparison comes first because the unsigned subtraction would wrap to a huge count when
  // used exceeds size.
  return size > used ? (size - used) / kEntrySize : 0;
}

table_file built(const table_plan& plan) {
  table_file t;
  make_table(plan, t);
  return t;
}

}  // namespace

bool make_table(const table_plan& plan, table_file& t) {
  std::size_t fields = 0;
  std::size_t entries = 0;
  for (const auto& f : plan.files) {
    if (f.size() > kMaxFieldNumber) return false;
    fields += f.size();
  }
  for (const auto& b : plan.blocks) entries += b.size();
  std::size_t lists = kHeaderSize + kFileEntrySize * plan.files.size();
  std::size_t area = lists + kFieldDescSize * fields;
  std::size_t top = area + kEntrySize * entries;
  // All checks come before the first write, so a refused plan leaves the caller's t as it was.
  if (top > kImageSize) return false;

  t = table_file{};
  std::uint8_t* im = t.image.data();
  // strncpy fills a short name up with NULs; a name of kTableNameSize characters or more is cut
  // there and gets no terminator.
  std::strncpy(reinterpret_cast<char*>(im), plan.name, kTableNameSize);
  put16(im + kFileCountAt, static_cast<std::uint16_t>(plan.files.size()));
  put16(im + kBlockAreaAt, static_cast<std::uint16_t>(area));
  put16(im + kTableNumberAt, plan.number);
  std::size_t desc = lists;
  for (std::size_t k = 0; k < plan.files.size(); ++k) {
    std::uint8_t* entry = im + file_entry_at(k + 1);
    // The filler goes in first, since the list position and field count then overwrite part of it.
    std::memset(entry, 'F', kFileEntrySize);
    put16(entry + kFieldListAt, static_cast<std::uint16_t>(desc));
    put16(entry + kFieldCountAt, static_cast<std::uint16_t>(plan.files[k].size()));
    for (std::uint8_t block_byte : plan.files[k]) {
      std::memset(im + desc, 'd', kBlockByteAt);
      im[desc + kBlockByteAt] = block_byte;
      desc += kFieldDescSize;
    }
  }
  position p = static_cast<position>(area);
  t.top = static_cast<std::uint16_t>(top);
  for (const auto& block : plan.blocks) {
    for (std::size_t k = 0; k < block.size(); ++k) {
      block_entry e = block[k];
      // Whatever last flag the plan carries is replaced here. An empty block writes no entry and
      // so leaves no trace in the image, which moves the blocks behind it one number down.
      e.last = k + 1 == block.size() ? kLast : 0;
      encode_entry(t, p, e);
      p += kEntrySize;
    }
  }
  return true;
}

std::vector<std::uint8_t> table_file_bytes(const table_file& t) {
  return encode_load_file(t.image.data(), t.top, 0, 0, 0);
}

block_entry member(unsigned table, unsigned file, unsigned field) {
  return {static_cast<std::uint8_t>(table), static_cast<std::uint8_t>(file),
          static_cast<std::uint8_t>(field), 0, 0};
}

// The block number travels in the file byte; field 0 marks the reference, as real fields count
// from 1.
block_entry reference(unsigned table, unsigned block) { return member(table, block, 0); }

field_id nth_field(std::size_t k, std::size_t per_file) {
  // With 200 per file, k = 199 gives file 1, field 200, and k = 200 gives file 2, field 1.
  // per_file must not be 0.
  return {static_cast<unsigned>(k / per_file + 1), static_cast<unsigned>(k % per_file + 1)};
}

std::vector<std::vector<std::uint8_t>> uniform_files(std::size_t count, std::size_t per_file,
                                                     std::uint8_t block_byte) {
  std::vector<std::vector<std::uint8_t>> files;
  // The last file takes the remainder: 450 fields at 200 per file make files of 200, 200 and 50. A
  // count of 0 makes no files; per_file must be above 0, or k would never advance.
  for (std::size_t k = 0; k < count; k += per_file) {
    files.emplace_back(std::min(per_file, count - k), block_byte);
  }
  return files;
}

table_file one_entry_blocks(std::size_t size, std::uint16_t number, unsigned member_table,
                            unsigned ref_table) {
  table_plan plan{"ONE ENTRY BLOCKS", number, {}, {}};
  std::size_t n = entries_left(size, kHeaderSize);
  for (std::size_t k = 0; k < n; ++k) {
    // The second condition makes the last block regular even at an odd index: n = 4 gives regular,
    // reference, regular, regular.
    bool regular = k % 2 == 0 || k + 1 == n;
    plan.blocks.push_back({regular ? member(member_table, 1, 1) : reference(ref_table, 1)});
  }
  return built(plan);
}

table_file two_entry_blocks(std::size_t size, std::uint16_t number, unsigned named) {
  table_plan plan{"TWO ENTRY BLOCKS", number, {}, {}};
  std::size_t n = entries_left(size, kHeaderSize) / 2;
  for (std::size_t k = 0; k < n; ++k) {
    plan.blocks.push_back({member(kStranger, 1, 1), member(named, 1, 1)});
  }
  return built(plan);
}

table_file own_fields_behind_long_blocks(std::size_t size, std::uint16_t number) {
  std::size_t fields = size / 22;
  table_plan plan{"OWN FIELDS", number,
                  uniform_files(fields, kFieldsPerFile, static_cast<std::uint8_t>(kFarBlock)),
                  {}};
  // Room for the closing block's entries, one per field, is set aside before the long blocks take
  // the rest.
  std::size_t used = kHeaderSize + file_bytes(fields) + kEntrySize * fields;
  add_long_blocks(plan.blocks, entries_left(size, used), kFarBlock - 1);
  std::vector<block_entry> own;
  // Testing before the decrement runs k from fields - 1 down to 0 without wrapping, and does
  // nothing for 0 fields.
  for (std::size_t k = fields; k-- > 0;) {
    field_id id = nth_field(k, kFieldsPerFile);
    own.push_back(member(number, id.file, id.field));
  }
  plan.blocks.push_back(own);
  return built(plan);
}

table_pair fields_in_other_table(std::size_t size, std::uint16_t p_number,
                                 std::uint16_t q_number) {
  std::size_t fields = size / 22;
  table_plan p{"FIELDS ELSEWHERE", p_number,
               uniform_files(fields, kFieldsPerFile, static_cast<std::uint8_t>(kFarBlock)),
               {}};
  // p sets aside a single entry, for its closing reference; q below has no files but sets aside
  // one entry for each of p's fields.
  add_long_blocks(p.blocks, entries_left(size, kHeaderSize + file_bytes(fields) + kEntrySize),
                  kFarBlock - 1);
  p.blocks.push_back({reference(q_number, kFarBlock)});

  table_plan q{"HOST OF FIELDS", q_number, {}, {}};
  add_long_blocks(q.blocks, entries_left(size, kHeaderSize + kEntrySize * fields),
                  kFarBlock - 1);
  std::vector<block_entry> hosted;
  for (std::size_t k = fields; k-- > 0;) {
    // Must use the same per-file count as p's uniform_files, or q would list fields that p does
    // not have.
    field_id id = nth_field(k, kFieldsPerFile);
    hosted.push_back(member(p_number, id.file, id.field));
  }
  q.blocks.push_back(hosted);
  return {built(p), built(q)};
}

}  // namespace qz::bench
