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

// A file opened for output: created when it does not exist, and, when it is a regular
// file, locked against every other conversion for as long as it is open. Its
// contents stay as they were until empty(). Writes go straight to the operating system
// (the writers buffer). Not copyable.
//
// An open or write that waits (a FIFO without a reader, a pipe nobody drains) and is
// cut short by a signal the run noted (events.h) throws Interrupted; so does a write to
// such a file that cannot go on at once while a signal is noted. Regular files are
// always written to the end.
class TextFile final : public OutputSink {
public:
    // Throws Error("cannot create <name>: <reason>"), the reason "another conversion is
    // writing it" when the lock is held elsewhere.
    explicit TextFile(const std::string& name);
    // Closes the file if still open, ignoring errors (call close() to see them).
    ~TextFile() override;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Empties a regular file (other files are left alone, as O_TRUNC would). Throws
    // Error("cannot create <name>: <reason>").
    void empty();
    // Throws Error("cannot write <name>: <reason>").
    void write(const char* data, std::size_t size) override;
    // Throws Error("cannot close <name>: <reason>"). Idempotent.
    void close();
    // Closes the file, ignoring errors, and removes it when it was created by this
    // object and never emptied: a run that stops before it writes leaves no file.
    void discard() noexcept;
    bool isOpen() const { return m_fd >= 0; }
    const std::string& name() const { return m_name; }
    // True when this open file and the file called `other` are one file (same device
    // and inode), whatever the names.
    bool isSameFileAs(const std::string& other) const;

private:
    std::string m_name;
    int m_fd = -1;
    bool m_regular = false;
    bool m_created = false;
    bool m_emptied = false;
    bool m_interrupted = false;  // a write was cut short by a signal
};

}  // namespace morvane
