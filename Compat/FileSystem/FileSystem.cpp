// POSIX file-system layer: see FileSystem.h.
#include "Compat/FileSystem/FileSystem.h"

#include "Platform/MemoryManager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FS_Kind KindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode)) return FS_Kind::Regular;
    if (S_ISDIR(st.st_mode)) return FS_Kind::Directory;
    if (S_ISLNK(st.st_mode)) return FS_Kind::Symlink;
    return FS_Kind::Other;
}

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

} // namespace

FS_Kind FS_GetKind(const char* path)
{
    struct stat st;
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
    char* resolved = ::realpath(path, nullptr);
    if (!resolved) return false;
    out = resolved;
    std::free(resolved);
    return true;
}

std::string FS_GetCurrentDirectory()
{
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
    if (!FS_GetEnv("HOME", home) || home.empty()) {
        if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/") home.clear();
    return home + "/.local/share";
}

std::string FS_ExecutableDirectory()
{
    std::string exe;
    if (!FS_RealPath("/proc/self/exe", exe)) return FS_GetCurrentDirectory();
    return DirectoryOf(exe.c_str());
}

FILE* FS_Open(const char* path, const char* mode)
{
    if (!path || !*path || !mode) return nullptr;
    FILE* f = std::fopen(path, mode);
    if (!f) return nullptr;
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

uint8_t* FS_ReadWholeFile(const char* path, uint32_t* sizeOut)
{
    if (!path || !*path) return nullptr;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) >= 0xFFFFFFFFull) {
        ::close(fd);
        return nullptr;
    }
    const uint32_t size = uint32_t(st.st_size);
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size) + 1, __FILE__, __LINE__, false));
    if (!block) {
        ::close(fd);
        return nullptr;
    }
    uint32_t got = 0;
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
    const int saved = errno;
    Abandon();
    errno = saved;
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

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
    if (FS_GetKind(path) == FS_Kind::Directory) {
        errno = EISDIR;
        return Fail("target is a directory", error);
    }
    m_path = path;
    m_dir = DirectoryOf(path);
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    std::string temp = m_dir + "/." + name + ".XXXXXX";
    m_fd = ::mkstemp(temp.data());
    if (m_fd < 0) return Fail("cannot create temporary file", error);
    m_temp = temp;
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
    if (!WriteAll(m_fd, static_cast<const uint8_t*>(data), length)) return Fail("cannot write temporary file", error);
    return true;
}

bool FS_AtomicWriter::Commit(std::string* error)
{
    if (m_fd < 0) {
        errno = EBADF;
        return Fail("cannot write temporary file", error);
    }
    if (::fsync(m_fd) != 0) return Fail("cannot write temporary file", error);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return Fail("cannot close temporary file", error);
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return Fail("cannot replace file", error);
    m_temp.clear();
    // Make the rename itself durable.
    int dfd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool FS_RemoveFile(const char* path)
{
    if (!path || !*path) return false;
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
    return errno == EEXIST && FS_GetKind(path) == FS_Kind::Directory;
}

bool FS_RemoveDirectory(const char* path)
{
    if (!path || !*path) return false;
    return ::rmdir(path) == 0;
}

bool FS_OpenDirectory(FS_DirIterator& it, const char* path)
{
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
        kind = FS_GetKindNoFollow(full.c_str());
        return true;
    }
    return false;
}

void FS_CloseDirectory(FS_DirIterator& it)
{
    if (it.handle) ::closedir(static_cast<DIR*>(it.handle));
    it.handle = nullptr;
    it.path.clear();
}
