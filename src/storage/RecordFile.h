#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "storage/FileIo.h"
#include "storage/FileOps.h"
#include "storage/FileStamp.h"

namespace korvani {

// One 37-byte record of the keyword index: noteNumber (int32, little-endian), a length byte
// and 32 keyword bytes of which the first "length" count.
struct TKeyRecord {
    static constexpr std::size_t Size = 37;
    static constexpr std::size_t MaxKeyword = 32;
    static constexpr std::string_view DeletedMarker = "xxxxx";

    std::int32_t noteNumber = 0;
    std::string keyword;  // at most MaxKeyword bytes once decoded

    bool isDeleted() const { return keyword == DeletedMarker; }

    // Cuts the keyword to MaxKeyword bytes; the unused tail of the character area is zero.
    std::array<unsigned char, Size> encode() const;
    // A length byte over MaxKeyword reads as MaxKeyword.
    static TKeyRecord decode(const unsigned char* bytes);

    // The same reading without a copy: the keyword points into bytes.
    struct View {
        std::int32_t noteNumber;
        std::string_view keyword;
        bool isDeleted() const { return keyword == DeletedMarker; }
    };
    static View view(const unsigned char* bytes);

    static TKeyRecord deleted() { return TKeyRecord{0, std::string(DeletedMarker)}; }
};

// A file of TKeyRecords, opened around each piece of work. Every failure throws InOutError
// with the message for its error.
// Bytes read into memory that was not cleared first: an index of a million records is read
// without writing its size in zeros beforehand.
struct RawBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;

    std::string_view view() const { return {data.get(), size}; }
};

class RecordFile {
public:
    explicit RecordFile(FileOps& fs = FileOps::system());
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    void openExisting(const std::string& path);  // read and write; fails when missing
    // New and empty. False, touching nothing, when something already takes the name.
    bool create(const std::string& path);
    std::int64_t sizeInRecords();  // whole records only
    void seek(std::int64_t record);
    TKeyRecord read();  // a short record throws "Read beyond end of file"
    void write(const TKeyRecord& record);
    // Puts what was written on the disk (fdatasync), so a power cut keeps it.
    void sync();
    bool eof();
    void close();  // safe to call when closed
    bool isOpen() const { return fd_ >= 0; }
    FileStamp stamp();  // of the open file

    // The raw bytes of every whole record from the current position on, read at once (decode
    // them with TKeyRecord::view) through readAt when given, else readUpToAt. fragment says
    // whether a partial record follows them.
    RawBytes readRemainingBytes(bool& fragment, const ReadAt& readAt = {});

private:
    FileOps* fs_;
    int fd_ = -1;
    std::int64_t pos_ = 0;  // byte offset
};

struct RecordWritten {
    std::int64_t position = 0;
    FileStamp stamp;  // of the file as written, from the descriptor that wrote
};

// How every change reaches the index: opens, positions (record -1 appends), writes one record,
// puts it on the disk and closes. check sees the open file's stamp before anything is written
// and may throw to stop. When anything fails after the write began, the record is read back:
// if it holds what was written the write counts as done, otherwise the failure is thrown.
RecordWritten writeRecordAt(FileOps& fs, const std::string& path, std::int64_t record,
                            const TKeyRecord& rec,
                            const std::function<void(const FileStamp&)>& check = {});

// Whether the record at position of the file at path holds exactly rec's bytes; stamp gets the
// file's stamp from the descriptor that read it. False when it cannot be read.
bool recordHolds(FileOps& fs, const std::string& path, std::int64_t position, const TKeyRecord& rec,
                 FileStamp& stamp);

}  // namespace korvani
