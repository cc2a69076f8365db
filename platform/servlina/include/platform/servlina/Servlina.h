#pragma once
// The small HTTP file server that the library binds by name from "Servlina".
// One server per process; it offers only files registered with it, each under
// a path with a random token that cannot be guessed, and never lists folders.
// It answers byte ranges (206, several as multipart/byteranges), gives the
// whole file once (200) to requests for more ranges or bytes than make sense,
// and drops clients that take longer than 10 s to send a request's header.
#include <cstddef>
#include <cstdint>

#define SVL_EXPORT __attribute__((visibility("default")))

extern "C" {

// Runs the server on the port (all IPv4 addresses) until SVLShutdown; returns
// non-zero when it ran and stopped, 0 when it could not start (port taken, or a
// server of this process runs already).
SVL_EXPORT int SVLInit(uint16_t port);

// Registers a regular file; writes the URL path under which it is offered
// ("/<token>/<name>", zero-ended) into urlPath, which holds 512 bytes.
// Non-zero on success.
SVL_EXPORT int SVLRegisterW(const wchar_t* filePath, char* urlPath);

// Drops every registration of the file. Non-zero when one was dropped.
SVL_EXPORT int SVLDeregisterW(const wchar_t* filePath);

// Drops the registration of a URL path that SVLRegisterW gave. Running
// transfers of it end. Non-zero when it was registered.
SVL_EXPORT int SVLDeregisterByURL(const char* urlPath);

// Stops the server and makes SVLInit return. Non-zero when no server runs any
// more.
SVL_EXPORT int SVLShutdown();

}  // extern "C"

namespace servlina {
// Size of the URL path buffer of SVLRegisterW.
constexpr size_t kUrlPathBufferSize = 512;
// The content type the server sends for a file name (by its extension).
SVL_EXPORT const char* ContentTypeFor(const char* fileName);
}  // namespace servlina
