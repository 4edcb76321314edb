#include "engine/ConversionFactory.h"

#include <array>
#include <mutex>

#include "diagnostics/Log.h"
#include "engine/SingleConversion.h"

const char* GetConversionVariantName(ConversionVariant variant)
{
    switch (variant) {
    case Manual:
        return "Manual";
    case NoAnimations:
        return "NoAnimations";
    case WithAnimations:
        return "WithAnimations";
    }
    return "unknown";
}

CSingleConversion* StartConversionThread(std::unique_ptr<CSingleConversion> conversion)
{
    if (!conversion || !conversion->CreateThread(true))
        return nullptr;
    conversion->ResumeThread();
    return conversion.release();
}

namespace {

class CDefaultConversionFactory : public CSingleConversionFactory {
public:
    CSingleConversion* Create(ConversionVariant variant, ConversionParams* params, int index) override
    {
        ConversionCreator creator;
        {
            std::lock_guard lock(m_lock);
            if (variant >= Manual && variant <= WithAnimations)
                creator = m_creators[variant];
        }
        if (!creator) {
            LogTrace("Conversion variant %s is not available", GetConversionVariantName(variant));
            return nullptr;
        }
        return StartConversionThread(creator(params, index));
    }

    void Set(ConversionVariant variant, ConversionCreator creator)
    {
        std::lock_guard lock(m_lock);
        if (variant >= Manual && variant <= WithAnimations)
            m_creators[variant] = std::move(creator);
    }

private:
    std::mutex m_lock;
    std::array<ConversionCreator, 3> m_creators;
};

CDefaultConversionFactory& DefaultFactory()
{
    static CDefaultConversionFactory factory;
    return factory;
}

} // namespace

void SetConversionCreator(ConversionVariant variant, ConversionCreator creator)
{
    DefaultFactory().Set(variant, std::move(creator));
}

CSingleConversionFactory& GetConversionFactory()
{
    return DefaultFactory();
}
