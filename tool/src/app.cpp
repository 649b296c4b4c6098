#include "app.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "codepage.hpp"
#include "errors.hpp"
#include "escape.hpp"
#include "hex.hpp"
#include "key_source.hpp"
#include "line_reader.hpp"
#include "mapped_file.hpp"
#include "options.hpp"
#include "system.hpp"
#include "varnok/cipher.hpp"
#include "writer.hpp"

namespace varnok::tool {
namespace {

// One line on `fd`, in one write so messages from parallel runs don't mix.
void Report(int fd, std::string_view message) {
  std::string line = "varnok: ";
  line += message;
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const long n = sys::Write(fd, {&rest, 1});
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // Nowhere left to complain to.
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void CheckNoLineBreak(std::string_view text) {
  // Two memchr scans: find_first_of tests every byte against the set, which
  // costs more than the decoding itself on long texts.
  const std::size_t at = std::min(text.find('\n'), text.find('\r'));
  if (at != std::string_view::npos) {
    throw ItemError("decoded text holds a line break at byte " + std::to_string(at + 1) +
                    "; use --hex to see it");
  }
}

// Before blocking on input, hand on the results so far: an interactive user
// sees each answer at once, while a bulk run still writes in large blocks.
class FlushingSource final : public ByteSource {
 public:
  FlushingSource(ByteSource& inner, LineWriter& writer) noexcept : inner_(inner), writer_(writer) {}
  std::size_t Read(std::span<char> into) override {
    writer_.Flush();
    return inner_.Read(into);
  }

 private:
  ByteSource& inner_;
  LineWriter& writer_;
};

class Runner {
 public:
  // `failed` is set once any item fails.
  Runner(ItemConverter& converter, LineWriter& writer, int err, bool& failed) noexcept
      : converter_(converter), writer_(writer), err_(err), failed_(failed) {}

  // `place` names the item in messages ("line 3").
  template <typename Place>
  void Item(std::string_view item, Place&& place) {
    std::string result;
    std::optional<std::string> failure;
    try {
      result = converter_.Convert(item);
    } catch (const EConvertError& e) {
      failure = SeedPairMessage(e);
    } catch (const ItemError& e) {
      failure = e.what();
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    }
    if (failure) {
      failed_ = true;
      // Earlier results first, so a shared terminal shows them in order.
      writer_.Flush();
      Report(err_, std::forward<Place>(place)() + ": " + *failure);
    }
    writer_.WriteLine(result);
  }

 private:
  ItemConverter& converter_;
  LineWriter& writer_;
  int err_;
  bool& failed_;
};

int Usage(int err, std::string_view message) {
  Report(err, message);
  std::string text(UsageLine());
  text += "\ntry 'varnok --help'\n";
  const std::string_view whole = text;
  (void)sys::Write(err, {&whole, 1});
  return 2;
}

// A host holds its key in its own code page, so the key (UTF-8, like the
// texts) must be converted as the texts are. The message leaves out what
// the key holds.
std::string KeyInCodePage(CodePage& codepage, std::string_view key, std::string_view name) {
  try {
    return codepage.FromUtf8(key);
  } catch (const ItemError&) {
    throw UsageError("the key has no exact " + Escape(name) +
                     " form (under --codepage the key is read as UTF-8, as the texts are)");
  }
}

int WriteAll(int fd, std::string_view text, int err) {
  LineWriter writer(fd, text.size() + 1);
  try {
    writer.WriteLine(text);
    writer.Flush();
  } catch (const BrokenPipe&) {
  } catch (const FatalError& e) {
    Report(err, e.what());
    return 2;
  }
  return 0;
}

}  // namespace

ItemConverter::ItemConverter(const Options& options, std::optional<CodePage> codepage,
                             std::string key)
    : command_(options.command),
      hex_(options.hex),
      key_(std::move(key)),
      codepage_(std::move(codepage)) {}

std::string ItemConverter::Convert(std::string_view item) {
  if (command_ == Command::kEncode) {
    if (hex_) return EncodeText(FromHex(item), key_);
    if (codepage_) return EncodeText(codepage_->FromUtf8(item), key_);
    return EncodeText(item, key_);
  }
  std::string text = DecodeText(item, key_);
  if (hex_) return ToHex(text);
  CheckNoLineBreak(text);
  if (codepage_) return codepage_->ToUtf8(text);
  return text;
}

int Main(std::span<const char* const> args, int in, int out, int err) {
  Invocation invocation;
  std::optional<CodePage> codepage;
  try {
    invocation = ParseArgs(args);
    if (invocation.action == Action::kHelp) return WriteAll(out, HelpText(), err);
    if (invocation.action == Action::kVersion) return WriteAll(out, VersionText(), err);
    // Before the key, so a usage error never waits on a key pipe.
    if (invocation.options.codepage) codepage.emplace(*invocation.options.codepage);
  } catch (const UsageError& e) {
    return Usage(err, e.what());
  }

  const Options& options = invocation.options;
  LineWriter writer(out);
  bool failed = false;
  try {
    std::string key = LoadKey(options.key);
    if (codepage) {
      try {
        key = KeyInCodePage(*codepage, key, *options.codepage);
      } catch (const UsageError& e) {
        return Usage(err, e.what());
      }
    }
    ItemConverter converter(options, std::move(codepage), std::move(key));
    Runner runner(converter, writer, err, failed);
    if (!options.operands.empty()) {
      std::size_t number = 0;
      for (const std::string_view operand : options.operands) {
        ++number;
        runner.Item(operand, [number] { return "argument " + std::to_string(number); });
      }
    } else {
      std::uint64_t number = 0;
      const auto item = [&](std::string_view line) {
        ++number;
        runner.Item(line, [number] { return "line " + std::to_string(number); });
      };
      if (std::optional<MappedFile> file = MappedFile::Map(in)) {
        std::string_view rest = file->Bytes();
        while (const std::optional<std::string_view> line = TakeLine(rest)) {
          item(*line);
          if (!rest.empty()) file->Release(rest.data());
        }
      } else {
        FdSource input(in);
        FlushingSource source(input, writer);
        LineReader reader(source);
        for (;;) {
          std::optional<std::string_view> line;
          try {
            line = reader.Next();
          } catch (const std::bad_alloc&) {
            throw FatalError("line " + std::to_string(number + 1) +
                             ": out of memory: line too long");
          }
          if (!line) break;
          item(*line);
        }
      }
    }
    writer.Flush();
  } catch (const BrokenPipe&) {
    // The reader has all it wanted.
  } catch (const FatalError& e) {
    try {
      writer.Flush();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to tell
    }
    Report(err, e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    Report(err, "out of memory");
    return 2;
  }
  return failed ? 1 : 0;
}

}  // namespace varnok::tool
