// Streams, files and descriptors. A stream is its FILE address, carried as
// an integer; the program opens and closes it. Offsets are 64 bits wide, so
// a position past 2 GiB is neither truncated nor refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "clib/bind.h"
#include "clib/family.h"
#include "platform/crt.h"

namespace tove::clib {

namespace {

using namespace platform;
using std::FILE;
// Each row pairs a name with a captureless lambda, which unary + turns into a function pointer
// that member takes as a template argument. Rows marked Asked::ahead may be answered by a descent
// before the machine's own step once their arguments are done (see builtin_answer_ahead).
constexpr BuiltinSpec kMembers[] = {
    member<+[](Str path, Str mode) { return std::fopen(path, mode); }>("fopen"),
    member<+[](int32_t descriptor, Str mode) { return fdopen(descriptor, mode); }>("fdopen"),
    member<+[](FILE* stream) { return std::fclose(stream); }>("fclose", Asked::ahead),
    member<+[](FILE* stream) { return std::fflush(stream); }>("fflush", Asked::ahead),
    member<+[](FILE* stream) { return std::feof(stream); }>("feof", Asked::ahead),
    member<+[](FILE* stream) { return std::ferror(stream); }>("ferror", Asked::ahead),
    member<+[](FILE* stream) { return std::fgetc(stream); }>("fgetc", Asked::ahead),
    member<+[](FILE* stream) { return std::getc(stream); }>("getc", Asked::ahead),
    member<+[](FILE* stream) { return fileno(stream); }>("fileno", Asked::ahead),
    member<+[](FILE* stream) { return static_cast<int64_t>(ftello(stream)); }>("ftell", Asked::ahead),
    member<+[](FILE* stream) { std::clearerr(stream); }>("clearerr", Asked::ahead),
    member<+[](FILE* stream) { std::rewind(stream); }>("rewind", Asked::ahead),
    member<+[](char* buffer, Count size, FILE* stream) { return std::fgets(buffer, size, stream); }>("fgets"),
    member<+[](int32_t c, FILE* stream) { return std::fputc(c, stream); }>("fputc", Asked::ahead),
    member<+[](int32_t c, FILE* stream) { return std::putc(c, stream); }>("putc", Asked::ahead),
    member<+[](const char* text, FILE* stream) { return std::fputs(text, stream); }>("fputs"),
    member<+[](int32_t c, FILE* stream) { return std::ungetc(c, stream); }>("ungetc", Asked::ahead),
    member<+[](void* buffer, Size size, Size count, FILE* stream) {
      // fread answers the number of whole items read, fewer than count at end of file or on an
      // error; feof and ferror tell which.
      return std::fread(buffer, size, count, stream);
    }>("fread"),
    member<+[](Bytes buffer, Size size, Size count, FILE* stream) -> std::optional<int64_t> {
      // When holds reports that the buffer cannot supply count items of size bytes, the call
      // answers an empty optional and never reaches fwrite, so nothing is written.
      if (!buffer.holds(size, count)) return std::nullopt;
      // fwrite's size_t count of items written is widened to 64 bits; it falls short of count only
      // on an error.
      return static_cast<int64_t>(std::fwrite(buffer.text, size, count, stream));
    }>("fwrite"),
    member<+[](FILE* stream, int64_t offset, int32_t origin) {
      // fseeko with off_t keeps the 64-bit offset whole where off_t is 64 bits, as ftello does for
      // ftell above; origin (SEEK_SET, SEEK_CUR or SEEK_END) passes as given, and the answer is 0
      // or -1.
      return fseeko(stream, static_cast<off_t>(offset), origin);
    }>("fseek", Asked::ahead),
    member<+[](FILE* stream, void* position) { return crt_fgetpos(stream, position); }>("fgetpos"),
    member<+[](FILE* stream, void* position) { return crt_fsetpos(stream, position); }>("fsetpos"),
    member<+[](FILE* stream, char* buffer) { crt_setbuf(stream, buffer); }>("setbuf"),
    member<+[](Str text) { return std::puts(text); }>("puts"),
    member<+[](int32_t c) { return std::putchar(c); }>("putchar", Asked::ahead),
    member<+[](int32_t descriptor, void* buffer, Count count) {
      // The byte count reaches read as size_t; read's answer, the bytes read, 0 at end of file or
      // -1 on error, is narrowed to 32 bits.
      return static_cast<int32_t>(::read(descriptor, buffer, static_cast<size_t>(count.value)));
    }>("read"),
    member<+[](int32_t descriptor, Bytes buffer, Count count) -> std::optional<int32_t> {
      // Each byte is one item here: with count 10 the buffer must hold 1 by 10 bytes, or the call
      // answers an empty optional and writes nothing.
      if (!buffer.holds(1, static_cast<size_t>(count.value))) return std::nullopt;
      // As with read, write's answer, the bytes written or -1, is narrowed to 32 bits.
      return static_cast<int32_t>(::write(descriptor, buffer.text, static_cast<size_t>(count.value)));
    }>("write"),
    member<+[](Str path) { return std::remove(path); }>("remove"),
    member<+[](Str from, Str to) { return std::rename(from, to); }>("rename"),
    member<+[](char* buffer) { return crt_tmpnam(buffer); }>("tmpnam"),
};

}  // namespace

// The span views the static table, so it stays valid for the whole run and lists the rows in the
// order written above.
std::span<const BuiltinSpec> stream_members() { return kMembers; }

}  // namespace tove::clib
