#include "VelmoraLib/include/AddInSaver.h"

#include "diagnostics/Log.h"

CAddInSaver::CPptAddInInfo::CPptAddInInfo(const std::string& keyPath)
    : CVORegistry(CVORegistry::OpenExisting(HKEY_LOCAL_MACHINE, keyPath)), m_keyPath(keyPath)
{
    LogTrace("Saving Add-in: '%s'", m_keyPath);
    // A missing value is created with the default by this read: afterwards it
    // holds 0xFFFFFFFF rather than nothing.
    m_saved = ReadDword(m_valueName, 0xFFFFFFFF);
    WriteDword(m_valueName, 0);
}

CAddInSaver::CPptAddInInfo::~CPptAddInInfo()
{
    Restore();
}

void CAddInSaver::CPptAddInInfo::Restore()
{
    if (m_restored)
        return;
    m_restored = true;
    LogTrace("Restoring Add-in: '%s'", m_keyPath);
    WriteDword(m_valueName, m_saved);
    Close();
}

CAddInSaver::CAddInSaver()
{
    CVORegistry addIns = CVORegistry::OpenExisting(HKEY_LOCAL_MACHINE, kAddInsKey);
    std::string name;
    for (bool more = addIns.FirstSubkey(name); more; more = addIns.NextSubkey(name))
        m_addIns.push_back(std::make_shared<CPptAddInInfo>(std::string(kAddInsKey) + name));
    addIns.Close();
}

CAddInSaver::~CAddInSaver()
{
    for (auto& addIn : m_addIns)
        addIn->Restore();
}
