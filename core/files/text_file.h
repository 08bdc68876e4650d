#pragma once

// Sequential text output. The writers build their lines in an OutputBuffer and hand
// bytes to an OutputSink in large chunks; TextFile is the sink on a real file,
// StringSink the one tests read back.

#include <cstddef>
#include <string>

namespace morvane {

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Writes all `size` bytes; throws Error on failure.
    virtual void write(const char* data, std::size_t size) = 0;
};

class StringSink final : public OutputSink {
public:
    void write(const char* data, std::size_t size) override { m_text.append(data, size); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// A file opened for output: created, or emptied when it exists. Writes go straight to
// the operating system (the writers buffer). Not copyable.
class TextFile final : public OutputSink {
public:
    // Throws Error("cannot create <name>: <reason>").
    explicit TextFile(const std::string& name);
    // Closes the file if still open, ignoring errors (call close() to see them).
    ~TextFile() override;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Throws Error("cannot write <name>: <reason>").
    void write(const char* data, std::size_t size) override;
    // Throws Error("cannot close <name>: <reason>"). Idempotent.
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const std::string& name() const { return m_name; }
    // True when this open file and the file called `other` are one file (same device
    // and inode), whatever the names.
    bool isSameFileAs(const std::string& other) const;

private:
    std::string m_name;
    int m_fd = -1;
};

}  // namespace morvane
