// POSIX file-system layer: see FileSystem.h.
#include "Compat/FileSystem/FileSystem.h"

#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The link case can arise only from lstat, because stat has already followed the link.
FS_Kind KindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode)) return FS_Kind::Regular;
    if (S_ISDIR(st.st_mode)) return FS_Kind::Directory;
    if (S_ISLNK(st.st_mode)) return FS_Kind::Symlink;
    return FS_Kind::Other;
}

// Gives "a" for "a/b.txt", "/" for "/b.txt" and "." for a bare "b.txt", so the result can be
// opened as a directory in each case.
std::string DirectoryOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash) return ".";
    if (slash == path) return "/";
    return std::string(path, slash - path);
}

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call wrote nothing and is repeated; on other errors errno is left for the
        // caller's message.
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

constexpr char kTempMark[] = ".kktmp.";
constexpr size_t kTempMarkLength = sizeof kTempMark - 1;
constexpr size_t kTempRandom = 6;   // mkstemp's XXXXXX

// Compares plain ASCII ranges, so the answer does not depend on the locale as isalnum's does.
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The temporary's name for the file `name`, its six X for mkstemp; the name is cut so that the
// whole stays one component.
std::string TemporaryName(const char* name)
{
    // With Linux's NAME_MAX of 255 this leaves 255 - 1 - 7 - 6 = 241 bytes for the name.
    const size_t room = NAME_MAX - 1 - kTempMarkLength - kTempRandom;
    return "." + std::string(name, std::min(std::strlen(name), room)) + kTempMark + std::string(kTempRandom, 'X');
}

// Removes the temporary at `path` unless a writer still holds it (its lock is taken at once).
bool RemoveUnheldTemporary(const char* path)
{
    // O_NOFOLLOW refuses a link in the last component, and O_NONBLOCK keeps a pipe of that name
    // from stalling the open.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held, named;
    bool removed = false;
    // The lock fails at once while a writer holds the file. A writer may also have committed
    // between the open and the lock, in which case `fd` is the finished file under its new name.
    // Comparing inode and device makes sure that the path still names the locked file before it is
    // unlinked.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path, &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
        removed = ::unlink(path) == 0;
    ::close(fd);
    return removed;
}

} // namespace

void FS_InitProcess() { std::signal(SIGXFSZ, SIG_IGN); }

std::string FS_SafeComponent(const char* name)
{
    std::string out = name ? name : "";
    // Just these two whole names climb or stay in place; dots inside a longer name such as "a..b"
    // are harmless and kept.
    if (out == "." || out == "..") return std::string(out.size(), '_');
    for (char& c : out)
        if (c == '/' || c == '\\') c = '_';
    return out;
}

FS_Kind FS_GetKind(const char* path)
{
    struct stat st;
    // A link whose target is missing gives None here, whereas FS_GetKindNoFollow reports Symlink.
    if (!path || !*path || ::stat(path, &st) != 0) return FS_Kind::None;
    return KindOf(st);
}

FS_Kind FS_GetKindNoFollow(const char* path)
{
    struct stat st;
    if (!path || !*path || ::lstat(path, &st) != 0) return FS_Kind::None;
    return KindOf(st);
}

bool FS_RealPath(const char* path, std::string& out)
{
    if (!path || !*path) return false;
    // Given a null buffer, realpath allocates the result with malloc, hence the free below. `out`
    // keeps its old value on failure.
    char* resolved = ::realpath(path, nullptr);
    if (!resolved) return false;
    out = resolved;
    std::free(resolved);
    return true;
}

std::string FS_GetCurrentDirectory()
{
    // The null buffer with size 0 asks the C library to allocate as much as the path needs.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return std::string();
    std::string result(cwd);
    std::free(cwd);
    return result;
}

bool FS_GetEnv(const char* name, std::string& out)
{
    const char* value = std::getenv(name);
    if (!value) return false;
    out = value;
    return true;
}

std::string FS_UserDataDirectory()
{
    // The XDG rule: a relative $XDG_DATA_HOME is invalid and ignored.
    std::string dir;
    if (FS_GetEnv("XDG_DATA_HOME", dir) && !dir.empty() && dir[0] == '/') {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    std::string home;
    // Without a usable $HOME the password database entry of the current user decides.
    if (!FS_GetEnv("HOME", home) || home.empty()) {
        if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // A home of "/" is emptied so that the result is "/.local/share" and does not start with two
    // slashes.
    if (home == "/") home.clear();
    return home + "/.local/share";
}

std::string FS_ExecutableDirectory()
{
    std::string exe;
    // On Linux this link points at the running program's file; the current directory stands in
    // when it cannot be resolved.
    if (!FS_RealPath("/proc/self/exe", exe)) return FS_GetCurrentDirectory();
    return DirectoryOf(exe.c_str());
}

FILE* FS_Open(const char* path, const char* mode)
{
    if (!path || !*path || !mode) return nullptr;
    FILE* f = std::fopen(path, mode);
    if (!f) return nullptr;
    struct stat st;
    // On Linux fopen can open a directory for reading and fails only at the first read, so the
    // opened file itself is examined.
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

FILE* FS_OpenRegularForReading(const char* path, FS_Kind* kind)
{
    if (kind) *kind = FS_Kind::None;
    if (!path || !*path) return nullptr;
    // O_NONBLOCK makes the open of a pipe return at once; the file is examined before any read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Sockets end up here too, since open refuses them; the kind is then looked up by path.
        if (kind) *kind = FS_GetKind(path);
        return nullptr;
    }
    // Zeroed so that a failing fstat reads as "not a directory" below and is reported as Other.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (kind) *kind = S_ISDIR(st.st_mode) ? FS_Kind::Directory : FS_Kind::Other;
        ::close(fd);
        return nullptr;
    }
    if (kind) *kind = FS_Kind::Regular;
    // Normal blocking reads are restored before stdio takes over. Once fdopen succeeds, the FILE
    // owns the descriptor; until then it has to be closed here.
    const int flags = ::fcntl(fd, F_GETFL);
    FILE* f = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) ::close(fd);
    return f;
}

uint8_t* FS_ReadWholeFile(const char* path, uint32_t* sizeOut)
{
    if (!path || !*path) return nullptr;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // The largest size accepted is 0xFFFFFFFE, so both the size and the index of the extra zero
    // byte fit in 32 bits.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) >= 0xFFFFFFFFull) {
        ::close(fd);
        return nullptr;
    }
    const uint32_t size = uint32_t(st.st_size);
    // The caller owns this block. An empty file gives a one-byte block and size 0, so null means
    // failure and not "no data".
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size) + 1, __FILE__, __LINE__, false));
    if (!block) {
        ::close(fd);
        return nullptr;
    }
    uint32_t got = 0;
    // A read may return less than asked, hence the loop. Bytes appended to the file after the
    // fstat are not read.
    while (got < size) {
        ssize_t r = ::read(fd, block + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;      // the file shrank under us: keep what was there
        got += uint32_t(r);
    }
    ::close(fd);
    block[got] = 0;
    if (sizeOut) *sizeOut = got;
    return block;
}

bool FS_AtomicWriter::Fail(const char* what, std::string* error)
{
    // Abandon closes and unlinks, which can change errno, so the original reason is kept for the
    // message and for the caller.
    const int saved = errno;
    Abandon();
    errno = saved;
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

// Does nothing on an idle writer, so Open, Fail and the destructor can call it in any state. After
// a successful Commit both members are already cleared and the new file stays.
void FS_AtomicWriter::Abandon()
{
    if (m_fd >= 0) ::close(m_fd);
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    m_fd = -1;
    m_temp.clear();
}

bool FS_AtomicWriter::Open(const char* path, std::string* error)
{
    Abandon();
    if (!path || !*path) {
        errno = EINVAL;
        return Fail("empty path", error);
    }
    // Renaming over a directory would fail only at Commit, after the data had been written, so it
    // is refused up front. Links are followed, so a link to a directory is refused as well.
    if (FS_GetKind(path) == FS_Kind::Directory) {
        errno = EISDIR;
        return Fail("target is a directory", error);
    }
    m_path = path;
    // The temporary shares the target's folder because rename cannot move a file to another file
    // system.
    m_dir = DirectoryOf(path);
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    std::string temp = m_dir + "/" + TemporaryName(name);
    // mkstemp replaces the six X in place, so `temp` holds the real name only afterwards:
    // "data/a.cfg" may give "data/.a.cfg.kktmp.Ab12Cd". m_temp is set after success, so a failed
    // call leaves nothing to unlink.
    m_fd = ::mkstemp(temp.data());
    if (m_fd < 0) return Fail("cannot create temporary file", error);
    m_temp = temp;
    // Held until the temporary has its final name, so that no start-up takes it for a killed
    // run's leftover (FS_RemoveStaleTemporaries).
    ::flock(m_fd, LOCK_EX);
    // mkstemp makes the file private; give it the permissions a plain create would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
    return true;
}

bool FS_AtomicWriter::Write(const void* data, size_t length, std::string* error)
{
    if (m_fd < 0) {
        errno = EBADF;
        return Fail("cannot write temporary file", error);
    }
    // One failed write abandons the whole temporary; later writes then fail with EBADF until the
    // next Open.
    if (!WriteAll(m_fd, static_cast<const uint8_t*>(data), length)) return Fail("cannot write temporary file", error);
    return true;
}

bool FS_AtomicWriter::Commit(std::string* error)
{
    if (m_fd < 0) {
        errno = EBADF;
        return Fail("cannot write temporary file", error);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(m_fd) != 0) return Fail("cannot write temporary file", error);
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return Fail("cannot replace file", error);
    // The temporary name is gone after the rename, and clearing it keeps a later Abandon from
    // unlinking that path.
    m_temp.clear();
    // The bytes are on disk (fsync) and renamed: closing (which drops the lock) cannot lose them.
    ::close(m_fd);
    m_fd = -1;
    // Make the rename itself durable.
    int dfd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to sync the folder is not reported, since the target has been replaced by then.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool FS_WriteFileAtomic(const char* path, const void* data, size_t length, std::string* error)
{
    FS_AtomicWriter writer;
    return writer.Open(path, error) && writer.Write(data, length, error) && writer.Commit(error);
}

bool FS_IsAtomicTemporary(const char* name)
{
    if (!name) return false;
    const size_t n = std::strlen(name);
    // The shortest form is 1 + 7 + 6 = 14 characters; the check also keeps `tail -
    // kTempMarkLength` inside the string.
    if (n < 1 + kTempMarkLength + kTempRandom || name[0] != '.') return false;
    // In ".a.kktmp.Ab12Cd", 15 characters long, the tail starts at index 9 and the mark at index
    // 2.
    const char* tail = name + n - kTempRandom;
    if (std::memcmp(tail - kTempMarkLength, kTempMark, kTempMarkLength) != 0) return false;
    for (size_t k = 0; k < kTempRandom; ++k)
        if (!IsAlnum(tail[k])) return false;
    return true;
}

int FS_RemoveStaleTemporaries(const char* folder)
{
    if (!folder || !*folder) return 0;
    int removed = 0;
    // A work list replaces recursion: each folder is read and closed before the next is taken, so
    // one directory is open at a time however deep the tree is.
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        FS_DirIterator it;
        if (!FS_OpenDirectory(it, dir.c_str())) continue;
        std::string name;
        FS_Kind kind;
        while (FS_NextEntry(it, name, kind)) {
            const std::string full = (dir.back() == '/' ? dir : dir + "/") + name;
            // Links arrive as Symlink and match neither branch, so the walk cannot leave the tree
            // through one or run in circles.
            if (kind == FS_Kind::Directory) pending.push_back(full);
            else if (kind == FS_Kind::Regular && FS_IsAtomicTemporary(name.c_str()) && RemoveUnheldTemporary(full.c_str()))
                ++removed;
        }
        FS_CloseDirectory(it);
    }
    return removed;
}

bool FS_RemoveFile(const char* path)
{
    if (!path || !*path) return false;
    // Looks at the entry itself, so a link to a directory is removed as a link and its target
    // stays.
    if (FS_GetKindNoFollow(path) == FS_Kind::Directory) return false;
    return ::unlink(path) == 0;
}

bool FS_Rename(const char* from, const char* to)
{
    if (!from || !*from || !to || !*to) return false;
    return ::rename(from, to) == 0;
}

bool FS_MakeWritable(const char* path)
{
    struct stat st;
    if (!path || ::lstat(path, &st) != 0) return false;
    if (st.st_mode & S_IWUSR) return true;
    // The mask keeps the set-id and sticky bits along with the permissions: 0444 becomes 0644.
    return ::chmod(path, (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool FS_IsReadOnly(const char* path)
{
    struct stat st;
    return path && ::lstat(path, &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool FS_MakeDirectory(const char* path)
{
    if (!path || !*path) return false;
    if (::mkdir(path, 0777) == 0) return true;
    // An existing directory counts as success, even when another process made it a moment ago; so
    // does a link to a directory, because FS_GetKind follows it.
    return errno == EEXIST && FS_GetKind(path) == FS_Kind::Directory;
}

bool FS_RemoveDirectory(const char* path)
{
    if (!path || !*path) return false;
    return ::rmdir(path) == 0;
}

bool FS_OpenDirectory(FS_DirIterator& it, const char* path)
{
    // Lets an iterator be used again without leaking the directory it still had open.
    FS_CloseDirectory(it);
    if (!path || !*path) return false;
    DIR* d = ::opendir(path);
    if (!d) return false;
    it.handle = d;
    it.path = path;
    return true;
}

bool FS_NextEntry(FS_DirIterator& it, std::string& name, FS_Kind& kind)
{
    DIR* d = static_cast<DIR*>(it.handle);
    if (!d) return false;
    while (const struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        name = e->d_name;
        std::string full = it.path;
        if (full.empty() || full.back() != '/') full += '/';
        full += name;
        // The kind comes from a separate lstat on the full path, so an entry deleted since readdir
        // returned it is reported as None.
        kind = FS_GetKindNoFollow(full.c_str());
        return true;
    }
    // Reaching the end leaves the directory open; FS_DirIterator has no destructor, so the caller
    // still has to call FS_CloseDirectory.
    return false;
}

void FS_CloseDirectory(FS_DirIterator& it)
{
    if (it.handle) ::closedir(static_cast<DIR*>(it.handle));
    it.handle = nullptr;
    it.path.clear();
}
