// The Windows codes with which the platform layer answers, for callers written against Windows: system error
// codes as GetLastError() gives them (ERROR_ALREADY_EXISTS after creating a named mutex, ...) and the wait
// time INFINITE.
#pragma once

namespace vd::platform {

inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_PATH_NOT_FOUND = 3;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int ERROR_BAD_FORMAT = 11;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_INVALID_NAME = 123;
inline constexpr int ERROR_ALREADY_EXISTS = 183;
inline constexpr int ERROR_NOT_OWNER = 288;

// A wait time in milliseconds that never runs out (0 only tries).
inline constexpr int INFINITE = -1;

}  // namespace vd::platform
