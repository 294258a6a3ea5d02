// The remembered dialog size kept private to one test process: on Windows the process's
// HKEY_LOCAL_MACHINE is redirected to a key of its own (other test processes share the
// prefix's registry and write the same values), elsewhere the configuration folder is a
// temporary one. Values are put and looked at as the store holds them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

class PrivateDialogSize {
public:
    PrivateDialogSize() {
#if defined(_WIN32)
        base_ = "Software\\QuillbendTests\\" + std::to_string(_getpid());
        RegDeleteTreeA(HKEY_CURRENT_USER, base_.c_str());
        if (RegCreateKeyExA(HKEY_CURRENT_USER, base_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_,
                            nullptr) == ERROR_SUCCESS)
            ok_ = RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_) == ERROR_SUCCESS;
#else
        namespace fs = std::filesystem;
        folder_ = fs::temp_directory_path() / ("qb-config-" + std::to_string(getpid()));
        std::error_code ec;
        fs::remove_all(folder_, ec);
        ok_ = fs::create_directories(folder_, ec);
        if (const char* old = getenv("XDG_CONFIG_HOME")) old_ = old;
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
#endif
    }
    ~PrivateDialogSize() {
#if defined(_WIN32)
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (root_) RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, base_.c_str());
#else
        if (old_) setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
#endif
    }
    PrivateDialogSize(const PrivateDialogSize&) = delete;
    PrivateDialogSize& operator=(const PrivateDialogSize&) = delete;

    bool ok() const { return ok_; }

    // Replaces the store's contents: each value that is given, nothing else (no key or file
    // at all when neither is).
    void Put(std::optional<uint32_t> width, std::optional<uint32_t> height) {
#if defined(_WIN32)
        RegDeleteTreeA(root_, kKey);
        if (!width && !height) return;
        HKEY key;
        if (RegCreateKeyExA(root_, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
        if (width) RegSetValueExA(key, "Dialog Width", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*width), 4);
        if (height) RegSetValueExA(key, "Dialog Height", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*height), 4);
        RegCloseKey(key);
#else
        std::string text;
        if (width) text += "Dialog Width=" + std::to_string(*width) + "\n";
        if (height) text += "Dialog Height=" + std::to_string(*height) + "\n";
        PutRaw(width || height ? std::optional<std::string>(text) : std::nullopt);
#endif
    }
    // A value as stored: a REG_DWORD on Windows, a "name=number" line elsewhere.
    std::optional<uint32_t> Get(const char* name) const {
#if defined(_WIN32)
        DWORD value = 0, bytes = sizeof value, type = 0;
        if (RegGetValueA(root_, kKey, name, RRF_RT_ANY, &type, &value, &bytes) != ERROR_SUCCESS ||
            type != REG_DWORD || bytes != 4)
            return std::nullopt;
        return uint32_t(value);
#else
        std::ifstream f(File());
        const std::string prefix = std::string(name) + "=";
        for (std::string line; std::getline(f, line);)
            if (line.rfind(prefix, 0) == 0) return uint32_t(std::stoul(line.substr(prefix.size())));
        return std::nullopt;
#endif
    }
#if !defined(_WIN32)
    // The POSIX file itself, for contents the writer never makes.
    std::filesystem::path File() const { return folder_ / "Veltrane" / "Quillbend" / "1.0" / "registry"; }
    void PutRaw(const std::optional<std::string>& text) {
        std::error_code ec;
        std::filesystem::remove(File(), ec);
        if (!text) return;
        std::filesystem::create_directories(File().parent_path(), ec);
        std::ofstream(File(), std::ios::binary) << *text;
    }
#endif

private:
    bool ok_ = false;
#if defined(_WIN32)
    static constexpr const char* kKey = "Software\\Veltrane\\Quillbend\\1.0";
    std::string base_;
    HKEY root_ = nullptr;
#else
    std::filesystem::path folder_;
    std::optional<std::string> old_;
#endif
};
