// Item texts: borrowed fixed texts, and owned copies cut from chunks.
//
// A decoded log makes hundreds of thousands of texts that are built at run
// time (record names with their numbers): one allocation each would cost
// more than decoding them, and spread them over the heap. So owned texts are
// cut, one after the other, from chunks that the thread making them holds.
// A chunk counts the texts cut from it, plus one while its thread still cuts
// from it; the last of them to go frees it. Texts may be copied, moved and
// freed on any thread, so the count is atomic.
//
// A thread's first chunk is 64 KiB and each next one twice the last, up to
// one large page (2 MiB; osl_alloc_block gives the chunks from a quarter of
// one on whole large pages): a thread that makes a few texts holds little,
// and one that decodes a log (tens of megabytes of names) fills whole large
// pages, each taken with one page fault instead of 512. On some virtual
// machines a page fault costs more than decoding the page's worth of items.
#include "devlib/qorlib_itemtext.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "osl/osl_alloc.h"

namespace DezozuDevlib {

namespace {

struct Chunk {
  std::atomic<size_t> holders{1};
  size_t used = 0;
  size_t capacity = 0;  // bytes after the head

  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

constexpr size_t kFirstChunkBytes = 64 * 1024;
// A text longer than this gets a chunk of its own.
constexpr size_t kLongText = 4096;

// Before each text: its chunk and its length.
struct TextHead {
  Chunk* chunk;
  uint32_t spare;
  uint32_t length;
};
static_assert(sizeof(TextHead) == 16 && alignof(TextHead) == 8);

// A chunk of at least bytes in all, its head included; it uses the whole
// block it is given.
Chunk* newChunk(size_t bytes) {
  bytes = osl_alloc_block_size(bytes);
  void* memory = osl_alloc_block(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  Chunk* chunk = new (memory) Chunk;
  chunk->capacity = bytes - sizeof(Chunk);
  return chunk;
}

void release(Chunk* chunk) noexcept {
  if (chunk->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    size_t bytes = sizeof(Chunk) + chunk->capacity;
    chunk->~Chunk();
    osl_alloc_free_block(chunk, bytes);
  }
}

// The chunk this thread cuts texts from; let go of when the thread ends.
class CurrentChunk {
 public:
  ~CurrentChunk() {
    if (chunk_ != nullptr) release(chunk_);
  }

  // Room for size bytes (a multiple of 8) in a chunk that counts them;
  // chunk is set to that chunk.
  char* cut(size_t size, Chunk*& chunk) {
    if (size > kLongText) {
      chunk = newChunk(sizeof(Chunk) + size);  // held by the text alone
      chunk->used = size;
      return chunk->bytes();
    }
    if (chunk_ == nullptr || chunk_->used + size > chunk_->capacity) {
      Chunk* fresh = newChunk(nextBytes_);
      nextBytes_ = std::min(2 * nextBytes_, kOslLargePageBytes);
      if (chunk_ != nullptr) release(chunk_);
      chunk_ = fresh;
    }
    chunk_->holders.fetch_add(1, std::memory_order_relaxed);
    char* at = chunk_->bytes() + chunk_->used;
    chunk_->used += size;
    chunk = chunk_;
    return at;
  }

 private:
  Chunk* chunk_ = nullptr;
  size_t nextBytes_ = kFirstChunkBytes;
};

thread_local CurrentChunk current;

// A copy of text after its head, ending in a NUL byte; returns the first
// character.
char* ownedCopy(std::string_view text) {
  if (text.size() > UINT32_MAX - 1) throw std::bad_alloc();
  size_t size = (sizeof(TextHead) + text.size() + 1 + 7) & ~size_t(7);
  TextHead head{nullptr, 0, uint32_t(text.size())};
  char* at = current.cut(size, head.chunk);
  std::memcpy(at, &head, sizeof head);
  char* first = at + sizeof head;
  std::memcpy(first, text.data(), text.size());
  first[text.size()] = '\0';
  return first;
}

const TextHead& headOf(const char* first) { return *reinterpret_cast<const TextHead*>(first - sizeof(TextHead)); }

}  // namespace

QorItemText::QorItemText(std::string_view text) {
  if (!text.empty()) bits_ = reinterpret_cast<uintptr_t>(ownedCopy(text)) | kOwned;
}

void QorItemText::copyOwned(const QorItemText& other) {
  bits_ = reinterpret_cast<uintptr_t>(ownedCopy(other.view())) | kOwned;
}

QorItemText& QorItemText::operator=(const QorItemText& other) {
  if (this != &other) {
    QorItemText copy(other);
    *this = std::move(copy);
  }
  return *this;
}

QorItemText& QorItemText::operator=(QorItemText&& other) noexcept {
  if (this != &other) {
    if (!isFixed()) freeOwned();
    bits_ = other.bits_;
    other.bits_ = 0;
  }
  return *this;
}

size_t QorItemText::size() const noexcept {
  if (bits_ == 0) return 0;
  if (isFixed()) return std::strlen(pointer());
  return headOf(pointer()).length;
}

void QorItemText::freeOwned() noexcept {
  release(headOf(pointer()).chunk);
  bits_ = 0;
}

}  // namespace DezozuDevlib
