/*
 * Splits a path at its last separator and builds the output path from the two halves.
 * DirectoryLength alone decides where the split falls, so the directory part and the file-name
 * part of a path join back into exactly that path. OutputFolderOf rewrites and extends the
 * directory half, and OutputPathOf adds the name half unchanged. All of it is work on text that
 * never asks the file system, and the views handed back point into the caller's text, which must
 * outlive them.
 */
#include "batch/BatchPaths.h"

#include <algorithm>

namespace norvale {
namespace {

bool IsDrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

// Length of the directory part: one past the last separator, or past the drive colon.
std::size_t DirectoryLength(std::string_view path, PathStyle style) {
  // i stands one past the byte tested, so the unsigned count ends at 0 without wrapping: "a/b.crw"
  // stops at i = 2, which gives "a/" and "b.crw".
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1], style)) return i;
  }
  return style == PathStyle::Windows && IsDrivePrefix(path) ? 2 : 0;
}

}  // namespace

char PreferredSeparator(PathStyle style) {
  return style == PathStyle::Windows ? '\\' : '/';
}

std::string_view DirectoryPart(std::string_view path, PathStyle style) {
  return path.substr(0, DirectoryLength(path, style));
}

std::string_view FileNamePart(std::string_view path, PathStyle style) {
  return path.substr(DirectoryLength(path, style));
}

std::string WithPreferredSeparators(std::string_view path, PathStyle style) {
  std::string text(path);
  if (style == PathStyle::Windows) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string OutputFolderOf(std::string_view path, PathStyle style) {
  std::string folder = WithPreferredSeparators(DirectoryPart(path, style), style);
  // "C:" alone means the drive's current folder; a separator after it would mean its root.
  const bool relative = folder.empty() || (style == PathStyle::Windows && folder.size() == 2 &&
                                           IsDrivePrefix(folder));
  // With Windows style "C:a.crw" goes to "C:PostProcessed\a.crw", still relative to the drive's
  // current folder.
  if (!relative && !IsSeparator(folder.back(), style)) folder += PreferredSeparator(style);
  folder += OutputFolderName;
  folder += PreferredSeparator(style);
  return folder;
}

std::string OutputPathOf(std::string_view path, PathStyle style) {
  return OutputFolderOf(path, style) + std::string(FileNamePart(path, style));
}

std::string WithoutVerbatimPrefix(std::string_view path, PathStyle style) {
  if (style != PathStyle::Windows || !path.starts_with(R"(\\?\)")) return std::string(path);
  const std::string_view rest = path.substr(4), unc = R"(UNC\)";
  // The size test keeps std::equal from reading past the end of rest. Only the path's letters are
  // raised, so "unc\" matches as well.
  if (rest.size() > unc.size() && std::equal(unc.begin(), unc.end(), rest.begin(),
                                             [](char u, char c) { return u == Upper(c); }))
    return R"(\\)" + std::string(rest.substr(unc.size()));
  return std::string(rest);
}

std::string_view TrimItem(std::string_view item) {
  // Without the cast, a signed char would make the bytes of non-ASCII UTF-8 characters negative,
  // and they would be trimmed as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!item.empty() && blank(item.front())) item.remove_prefix(1);
  while (!item.empty() && blank(item.back())) item.remove_suffix(1);
  return item;
}

}  // namespace norvale
