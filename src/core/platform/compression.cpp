#include "platform/compression.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

namespace kv::platform {

namespace {

struct ContextFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// This thread's compression context, kept (making one afresh takes longer than compressing a
// small piece); `fresh` sets it up for a new frame.
ZSTD_CCtx* compressionContext(bool fresh) {
  thread_local std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
  if (!context) throw std::bad_alloc();
  if (fresh) {
    // The fastest level; each frame carries a checksum of its text, so data damaged on the way
    // is refused rather than read as other text.
    ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  }
  return context.get();
}

}  // namespace

void compressZstd(std::string_view text, std::string& out) {
  // One room for the output per thread, kept: the pages of a large room faulted in afresh would
  // take longer than compressing a piece.
  thread_local std::unique_ptr<char[]> room;
  thread_local std::size_t roomSize = 0;
  ZSTD_CCtx* context = compressionContext(true);
  const std::size_t bound = ZSTD_compressBound(text.size());
  if (roomSize < bound) {
    room = std::make_unique_for_overwrite<char[]>(bound);
    roomSize = bound;
  }
  const std::size_t size = ZSTD_compress2(context, room.get(), roomSize, text.data(), text.size());
  if (ZSTD_isError(size)) throw std::runtime_error(std::string("Compression failed: ") + ZSTD_getErrorName(size));
  out.assign(room.get(), size);
}

ZstdFrameWriter::ZstdFrameWriter(std::size_t size, std::string& out) : out_(out) {
  ZSTD_CCtx_setPledgedSrcSize(compressionContext(true), size);
}

void ZstdFrameWriter::add(std::string_view part) { run(part, false); }

void ZstdFrameWriter::finish() { run({}, true); }

void ZstdFrameWriter::run(std::string_view part, bool end) {
  thread_local std::string chunk(ZSTD_CStreamOutSize(), '\0');
  ZSTD_CCtx* context = compressionContext(false);
  ZSTD_inBuffer in{part.data(), part.size(), 0};
  for (;;) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    const std::size_t left = ZSTD_compressStream2(context, &o, &in, end ? ZSTD_e_end : ZSTD_e_continue);
    // Also parts that come to more or less than the size said.
    if (ZSTD_isError(left)) throw std::runtime_error(std::string("Compression failed: ") + ZSTD_getErrorName(left));
    out_.append(chunk.data(), o.pos);
    if (end ? left == 0 : in.pos == in.size) break;
  }
}

void decompressZstd(std::string_view compressed, std::size_t limit, std::string& out, std::size_t spare) {
  // The size the frames say, when every one says it: the memory is taken once.
  unsigned long long said = 0;
  for (std::string_view rest = compressed; !rest.empty();) {
    const std::size_t frame = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
    if (ZSTD_isError(frame)) throw DecompressError("The data is not whole Zstandard");
    const unsigned long long size = ZSTD_getFrameContentSize(rest.data(), rest.size());
    if (size == ZSTD_CONTENTSIZE_ERROR) throw DecompressError("The data is not whole Zstandard");
    if (size == ZSTD_CONTENTSIZE_UNKNOWN) {
      said = 0;
      break;
    }
    said += size;
    if (said > limit) throw DecompressError("The data is larger than allowed");
    rest.remove_prefix(frame);
  }
  thread_local std::unique_ptr<ZSTD_DCtx, ContextFree> context(ZSTD_createDCtx());
  if (!context) throw std::bad_alloc();
  ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_only);
  if (said > 0) {
    // Resized from what it held, so only memory it never held is cleared first.
    out.reserve(static_cast<std::size_t>(said) + spare);
    out.resize(static_cast<std::size_t>(said));
    const std::size_t size = ZSTD_decompressDCtx(context.get(), out.data(), out.size(), compressed.data(), compressed.size());
    if (ZSTD_isError(size) || size != said) throw DecompressError("The data is not whole Zstandard");
    return;
  }
  out.clear();
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  std::size_t written = 0;
  std::size_t pending = 1;  // 0 once a frame ended with all of its output given
  while (in.pos < in.size || pending != 0) {
    if (out.capacity() < written + spare + ZSTD_DStreamOutSize())
      out.reserve(std::max(out.capacity() * 2, written + spare + ZSTD_DStreamOutSize()));
    // The output goes straight into the string's memory, past what it holds so far.
    out.resize(out.capacity() - spare);
    ZSTD_outBuffer o{out.data() + written, out.size() - written, 0};
    const std::size_t before = in.pos;
    pending = ZSTD_decompressStream(context.get(), &o, &in);
    if (ZSTD_isError(pending)) throw DecompressError("The data is not whole Zstandard");
    written += o.pos;
    out.resize(written);
    if (written > limit) throw DecompressError("The data is larger than allowed");
    // Nothing read and nothing given with the input used up: the data was cut short.
    if (pending != 0 && o.pos == 0 && before == in.pos && in.pos == in.size)
      throw DecompressError("The data is not whole Zstandard");
  }
}

std::vector<ZstdFrame> zstdFrames(std::string_view compressed) {
  std::vector<ZstdFrame> frames;
  std::size_t textFrom = 0;
  for (std::string_view rest = compressed; !rest.empty();) {
    const std::size_t frame = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
    const unsigned long long size = ZSTD_isError(frame) ? ZSTD_CONTENTSIZE_ERROR : ZSTD_getFrameContentSize(rest.data(), rest.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) return {};
    frames.push_back({rest.substr(0, frame), textFrom, static_cast<std::size_t>(size)});
    textFrom += static_cast<std::size_t>(size);
    rest.remove_prefix(frame);
  }
  return frames;
}

}  // namespace kv::platform
