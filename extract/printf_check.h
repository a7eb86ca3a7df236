// Lets GCC and Clang check printf-style calls against their format; other
// compilers see nothing.
#ifndef D88EXTRACT_EXTRACT_PRINTF_CHECK_H_
#define D88EXTRACT_EXTRACT_PRINTF_CHECK_H_

#if defined(__GNUC__)
#define D88_PRINTF_CHECK(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#else
#define D88_PRINTF_CHECK(format_index, first_argument)
#endif

#endif  // D88EXTRACT_EXTRACT_PRINTF_CHECK_H_
