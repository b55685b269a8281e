// Limits that every way of printing a page holds alike: the printer
// languages and the bitmap page.
#pragma once

namespace vantik {

// Copies of one page. Each bitmap copy is a drawn page of the job and each
// language's copy field has its own range: a command cannot ask for more.
inline constexpr int kMaxCopies = 10000;
// The last-error text of a copy count below 1 or above kMaxCopies.
inline constexpr wchar_t kCopiesOutOfRange[] = L"打印份数不正确";

}  // namespace vantik
