// Window-system vocabulary shared by every layer: handles, message
// parameters and the standard message numbers.  Qt-free, so protocol engines
// and command-line tools can name windows and post to them without linking
// the window layer.
#pragma once

#include <cstdint>

using ULONG = uint32_t;
using USHORT = uint16_t;
using BOOL = int;
using MPARAM = void*;
using MRESULT = void*;
using HAB = uintptr_t;

// An opaque window handle.  0 is "no window".
struct WindowHandle;
using HWND = WindowHandle*;
// A window procedure.
using PFNWP = MRESULT (*)(HWND, ULONG, MPARAM, MPARAM);
using HATOMTBL = struct AtomTable*;
using ATOM = uint16_t;

inline constexpr BOOL TRUE_ = 1;

// Parameter packing as the window system does it: small values travel in the
// pointer-sized parameter itself.
inline MPARAM MPFROMLONG(intptr_t v) { return reinterpret_cast<MPARAM>(v); }
inline MPARAM MPFROMP(const void* p) { return const_cast<void*>(p); }
inline MPARAM MPFROM2SHORT(uint16_t lo, uint16_t hi) {
  return MPFROMLONG(static_cast<intptr_t>(static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16)));
}
inline intptr_t LONGFROMMP(MPARAM m) { return reinterpret_cast<intptr_t>(m); }
inline uint16_t SHORT1FROMMP(MPARAM m) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(m) & 0xFFFF); }
inline uint16_t SHORT2FROMMP(MPARAM m) { return static_cast<uint16_t>((reinterpret_cast<uintptr_t>(m) >> 16) & 0xFFFF); }
template <typename T> T* PVOIDFROMMP(MPARAM m) { return static_cast<T*>(m); }
inline MRESULT MRFROMLONG(intptr_t v) { return reinterpret_cast<MRESULT>(v); }
inline intptr_t LONGFROMMR(MRESULT m) { return reinterpret_cast<intptr_t>(m); }

// Standard messages (the numbers of the window system they stand in for).
inline constexpr ULONG WM_NULL = 0x0000;
inline constexpr ULONG WM_CREATE = 0x0001;
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_SIZE = 0x0007;
inline constexpr ULONG WM_ACTIVATE = 0x000D;
inline constexpr ULONG WM_COMMAND = 0x0020;
inline constexpr ULONG WM_SYSCOMMAND = 0x0021;
inline constexpr ULONG WM_HELP = 0x0022;
inline constexpr ULONG WM_TIMER = 0x0024;
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_QUIT = 0x002A;
inline constexpr ULONG WM_PAINT = 0x0023;
inline constexpr ULONG WM_ERASEBACKGROUND = 0x004F;
inline constexpr ULONG WM_CONTROL = 0x0030;
inline constexpr ULONG WM_INITDLG = 0x003B;
inline constexpr ULONG WM_INITMENU = 0x0033;
inline constexpr ULONG WM_CHAR = 0x007A;
inline constexpr ULONG WM_SAVEAPPLICATION = 0x003E;
inline constexpr ULONG WM_USER = 0x1000;

// The answers of a message box (WinMessageBox, the presenters of ErrorBox).
inline constexpr ULONG MBID_OK = 1;
inline constexpr ULONG MBID_CANCEL = 2;
inline constexpr ULONG MBID_ABORT = 3;
inline constexpr ULONG MBID_RETRY = 4;
inline constexpr ULONG MBID_IGNORE = 5;
inline constexpr ULONG MBID_YES = 6;
inline constexpr ULONG MBID_NO = 7;
inline constexpr ULONG MBID_ENTER = 9;
inline constexpr ULONG MBID_ERROR = 0xFFFF;

inline constexpr USHORT SC_CLOSE = 0x8004;
inline constexpr ULONG HM_SET_ACTIVE_WINDOW = 0x0224;
