/*
 * Pins the error-reporting interface at compile time and its silence at run time. The static
 * assertions fix the numbers of the kinds, the noexcept promise and which argument types are
 * accepted; the test then reports with each kind while both standard streams are captured.
 */
#include "foundation/EngineError.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

static_assert(std::is_same_v<std::underlying_type_t<ErrorKind>, int>);
// The test's loop casts 0 to 7 back to ErrorKind, so it relies on these values having no gaps.
static_assert(static_cast<int>(ErrorKind::SyntaxWarning) == 0 &&
              static_cast<int>(ErrorKind::SyntaxError) == 1 &&
              static_cast<int>(ErrorKind::ConfigError) == 2 &&
              static_cast<int>(ErrorKind::CommandLineError) == 3 &&
              static_cast<int>(ErrorKind::IOError) == 4 &&
              static_cast<int>(ErrorKind::PermissionError) == 5 &&
              static_cast<int>(ErrorKind::UnimplementedFeature) == 6 &&
              static_cast<int>(ErrorKind::InternalError) == 7);
// The noexcept operator does not evaluate its operand, so nothing is reported here.
static_assert(noexcept(engineError(ErrorKind::SyntaxError, 0, "x {0:d}", 1)));

// An unsupported argument type makes this false instead of stopping the build, which lets the
// assertion below check a rejection.
template <class... Args>
constexpr bool reportable =
    requires(const Args&... args) { engineError(ErrorKind::SyntaxError, -1, "", args...); };
static_assert(reportable<int, const char*, ByteString*> && !reportable<long long>);

// Every kind, with and without a position, with arguments it never reads
// (null pointers, fewer arguments than placeholders): the call returns and
// leaves nothing on either standard stream.
TEST(EngineError, ReportsLeaveNoTrace) {
    ByteString name("font.pfb");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int kind = 0; kind <= 7; ++kind) {
        const ErrorKind k = static_cast<ErrorKind>(kind);
        engineError(k, -1, "May not be a PDF file (continuing anyway)");
        engineError(k, 12345, "Illegal character '{0:c}'", 'q');
        // The same string goes in once by pointer and once by value, so both forms are covered.
        engineError(k, -1, "Unknown config file command '{0:t}' ({1:t}:{2:d})", &name, name, 7);
        engineError(k, 0, "Substituting font '{0:s}' for '{1:t}'", nullptr,
                    static_cast<ByteString*>(nullptr));
        engineError(k, 5, "{0:d} {1:d} {2:s}");
        engineError(k, -1, nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
