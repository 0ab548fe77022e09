#pragma once
// The drawing-tool switching recognises applications by the names of their Windows executables. On
// this system the browsers' executables have other names; this one table maps them to the names the
// switching tests, so the browser rows match here too.
#include <string>
#include <string_view>

namespace host {

// The name the switching tests for an executable: a Linux browser's executable becomes its Windows
// name ("firefox-esr" becomes "firefox.exe"); any other name is kept.
std::u16string ToolSwitchImageName(std::string_view executable);
// "chrome.exe", "msedge.exe" or "firefox.exe", whole and ignoring case.
bool IsBrowserImage(std::u16string_view image_name);

}  // namespace host
