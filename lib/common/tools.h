// The small tools that every layer of the program uses: repairing file names, the user's folders, file sizes
// and deleting folder contents; the three standard message boxes (say, errorMessage, ask) on the question
// handler of vdQuestionHandler.h; fonts as text, byte sizes for people, the uptime, a process test and the
// key filter of login fields. 8-bit text is in the system code page (platform/CodePage.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdQuestionHandler.h"

namespace vd {

// Position of `sub` in `text`, searching bytes from `start` (below 1 counts as 1); 0 when the start lies past
// the text, `sub` is empty or it is not found.
int64_t PosEx(std::string_view sub, std::string_view text, int64_t start = 1);

// ---- File names and folders -----------------------------------------------------------------------------

// Raised by the file-name repairs for a name that would lead out of its folder: a ".." element, or (where
// no path is allowed) a name that begins at the root.
VD_DECLARE_EXCEPTION(EUnsafeFileName, EArgumentException);

// Repairs a file name in place. A leading reading-order prefix goes first. The name is then split at its
// last path delimiter ("\" or "/") into folder and file name. In the file name every character below 32,
// the double quote and each of * / : < > ? \ | becomes "x". In the folder the same set applies, except that
// the colon and the delimiters stay when allowPath is set, and blanks also become "x" with replaceSpaces.
// The two are joined again with the delimiter they were split at. A result that is empty, "." or one NUL
// character becomes "(noname)". Raises EUnsafeFileName for a ".." element, and without allowPath for a name
// that begins with a delimiter. The 8-bit form works the same through the system code page.
void fixFileNameVar(std::u16string& name, bool allowPath = false, bool replaceSpaces = false);
void fixFileNameVar(std::string& name, bool allowPath = false, bool replaceSpaces = false);

// The path with the double quote and each of * < > ? | made "x"; the colon and the delimiters "\" and "/"
// stay. Raises EUnsafeFileName for a ".." element.
std::u16string fixFilePath(std::u16string_view path);
std::string fixFilePath(std::string_view path);

// The extension with its dot (after the last dot that follows the last delimiter), cut before its first
// character below 32, double quote or any of * / : < > ? \ |, and at most 20 characters long.
std::u16string WideExtractFileExt2(std::u16string_view name);
std::string ExtractFileExt2(std::string_view name);
// The file name without folder and extension.
std::u16string WideExtractOnlyFileName(std::u16string_view path);

// The folder with a trailing delimiter: "/" is added unless it ends with "/" or "\"; an empty text becomes
// "/".
std::u16string validPathName(std::u16string_view folder);
std::string validPathName(std::string_view folder);

// The system's short form of a path. This system has no short (8.3) names, so the path comes back as it is.
std::u16string GetShortPath(std::u16string_view path);
// The user's application-data folder, without a trailing delimiter. The 8-bit forms are empty when the
// folder's name cannot be written in the system code page (the 8.3 name that stood in for it does not
// exist here), and every form is empty when the folder cannot be had.
std::string GetWorkingDir();
std::u16string GetWorkingDirW();
// The user's documents folder, without a trailing delimiter; empty as GetWorkingDir.
std::string getDocumentsPath();

// The size of the file in bytes; -1 when there is no such file (a folder does not count).
int64_t GetFileSize(const std::filesystem::path& fileName);

// Deletes every file directly in the folder (with files) and every subfolder with all it holds (with
// folders). Symbolic links are deleted as links: what they point to is never touched. Failures are ignored.
void deleteAllFilesAndFolders(const std::filesystem::path& folder, bool files, bool folders);
// Deletes every file directly in the folder whose name matches the mask ("*" any run of characters, "?" one
// character, ASCII letters without regard to case; "*.*" matches every name). Failures are ignored.
void deleteFilesInDirectory(const std::filesystem::path& folder, std::string_view mask);

// ---- Messages and questions -----------------------------------------------------------------------------
// Each takes the identifier of its call site first (see vdQuestionHandler.h), and goes through the
// question handler, which shows it (the dialog handler of the UI library) or answers it (a script).

// Message box flags of the system.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFBUTTON4 = 0x300;

// The system's message box: buttons, icon and default button from the flags; the answer is IDOK, IDCANCEL,
// IDYES, ... (vdQuestionHandler.h), or 0 for flags that name no known set of buttons (nothing is asked).
// The dialog handler shows it on its owner's monitor with the rest of the program disabled.
int Application_MessageBoxW(std::string_view id, std::u16string_view text, std::u16string_view caption,
                            unsigned flags);
// Information box: caption "Information", information icon, OK.
void say(std::string_view id, std::u16string_view text);
// Error box: caption "Error", error icon, OK.
void errorMessage(std::string_view id, std::u16string_view text);
// The question errorMessage asks, for a caller that asks it its own way (a step that waits for the answer).
TQuestion errorQuestion(std::string_view id, std::u16string_view text);
// Yes/No box with the caption "Confirmation" and the warning icon (warning) or the question icon; true for
// Yes.
bool ask(std::string_view id, std::u16string_view text, bool warning = false);

// ---- Fonts, sizes and time ------------------------------------------------------------------------------

// Font styles as a set of bits.
inline constexpr unsigned fsBold = 1;
inline constexpr unsigned fsItalic = 2;
inline constexpr unsigned fsUnderline = 4;
inline constexpr unsigned fsStrikeOut = 8;

// What a font is made of, as the class library's font describes it; the UI converts it to and from its own
// fonts.
struct TFont {
  std::u16string Name = u"MS Sans Serif";
  int Size = 8;                                       // points
  int32_t Color = static_cast<int32_t>(0xFF000008);  // a colour value; system colours (here clWindowText) are negative
  unsigned Style = 0;                                 // fs... bits
  bool operator==(const TFont&) const = default;
};

// "name;size;colour;styles": the size in points, the colour as signed decimal, the styles as the letters
// B, I, U and S in this order ("Tahoma;10;0;B").
std::u16string fontToStr(const TFont& font);
// Reads that form into the font: a name, size or colour field that is missing, empty or not a number keeps
// the font's value; the style becomes exactly the letters B, I, U, S found after the colour. Nothing changes
// for an empty text.
void strToFont(std::u16string_view text, TFont& font);

// bytes / 1024, rounded to the nearest (halves to the even neighbour), with the locale's thousands
// separators, and " KB".
std::string IntToKb(int64_t bytes);
// "0 B"; up to 1,024 bytes the number and " B"; up to 1,048,576 KB rounded up; up to 1,073,741,824 MB
// rounded up to one decimal; above GB rounded up to one decimal. Decimals with the locale's separator,
// shown only when not 0 ("1.1 MB", "2 MB").
std::string IntToGMKBytes(int64_t bytes);

// The time since the program started as "h:mm:ss.zzz" (hours not wrapped at 24).
std::string getUptime();

// ---- Processes and keys ---------------------------------------------------------------------------------

// Whether a process runs whose executable's file name is the name, ASCII letters compared without case.
bool existsProcess(std::string_view executableName);

// The character when it may be typed into a login field, else 0: the control codes 3 (copy), 8 (backspace)
// and 22 (paste), blank, "&", "-", ".", the digits and the ASCII letters.
char16_t FilterLoginKeysW(char16_t c);
char FilterLoginKeys(char c);

}  // namespace vd
