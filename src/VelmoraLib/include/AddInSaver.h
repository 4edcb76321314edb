#pragma once
// Suspends the presentation program's add-ins registered for all users while
// the program starts: every "LoadBehavior" under the machine hive's add-in key
// is set to 0 on construction and given back its value on destruction.
// Registry failures are ignored (a key that cannot be opened stays untouched).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/VORegistry.h"

class CAddInSaver {
public:
    // One suspended add-in.
    class CPptAddInInfo : public CVORegistry {
    public:
        explicit CPptAddInInfo(const std::string& keyPath);
        ~CPptAddInInfo() override;
        void Restore();

        const std::string& GetKeyPath() const { return m_keyPath; }
        uint32_t GetSavedValue() const { return m_saved; }

    private:
        std::string m_keyPath;
        std::string m_valueName = "LoadBehavior";
        uint32_t m_saved = 0xFFFFFFFF;
        bool m_restored = false;
    };

    static constexpr const char* kAddInsKey = "SOFTWARE\\Microsoft\\Office\\Powerpoint\\Addins\\";

    CAddInSaver();
    ~CAddInSaver();
    CAddInSaver(const CAddInSaver&) = delete;
    CAddInSaver& operator=(const CAddInSaver&) = delete;

    size_t GetCount() const { return m_addIns.size(); }

private:
    std::vector<std::shared_ptr<CPptAddInInfo>> m_addIns;
};
