// The machine's local date and time as the texts the programs write.
#pragma once

#include <string>

namespace sans::platform {

std::string date_text();  // MM-DD-YYYY
std::string time_text();  // HH:MM:SS

}  // namespace sans::platform
