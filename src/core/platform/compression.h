#pragma once
// Zstandard for bodies on the wire: a change set's piece shrinks to about a twentieth, so a slow
// link moves twenty times the entries in the same time and the server reads a twentieth of the
// bytes. The content coding's name is "zstd" (the HTTP Content-Encoding).
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

inline constexpr const char* kZstdEncoding = "zstd";

// A compressed text that cannot be read back: damaged, not Zstandard, or larger than allowed.
struct DecompressError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Compresses `text` at the fastest level into `out` (replaced), as one frame that says its size
// and carries a checksum of the text.
void compressZstd(std::string_view text, std::string& out);

// One frame like compressZstd's, of a text given in parts (never held whole): `size` is the
// text's length, said in the frame before its parts come. One at a time on a thread, and no
// compressZstd on that thread until it is finished.
class ZstdFrameWriter {
 public:
  // The frame goes on at the end of `out` (frames one after the other are one text), which must
  // outlive the writer.
  ZstdFrameWriter(std::size_t size, std::string& out);
  void add(std::string_view part);
  // Ends the frame; throws when the parts did not come to the size said.
  void finish();

 private:
  void run(std::string_view part, bool end);
  std::string& out_;
};

// Decompresses `compressed` (one frame or several, one after the other) into `out`, replacing
// what it held and reusing its memory; `out` keeps at least `spare` writable bytes after its end
// (a parser that reads past the text needs them). Throws DecompressError when the text is not
// whole Zstandard or would come to more than `limit` bytes; the limit is checked before the
// memory is taken where the frames say their size, and as it grows where they do not.
void decompressZstd(std::string_view compressed, std::size_t limit, std::string& out, std::size_t spare = 0);

// A frame of a compressed text and where its own text lies in the whole.
struct ZstdFrame {
  std::string_view compressed;
  std::size_t textFrom = 0;
  std::size_t textSize = 0;
};
// The frames of `compressed`, one after the other, read from their headers; none when one of
// them does not say its size or is not whole Zstandard (decompressZstd says which).
std::vector<ZstdFrame> zstdFrames(std::string_view compressed);

}  // namespace kv::platform
