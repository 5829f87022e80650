// The version of the suite, shown by every program's --version.
namespace sans::common {
extern const char* const suite_version;
const char* const suite_version = "1.0";
}  // namespace sans::common
