#pragma once
// How the run creates the single conversion of one presentation.
#include <functional>
#include <memory>

#include "engine/ConversionParams.h"

class CSingleConversion;

enum ConversionVariant {
    Manual,         // TimingMode 1: the user presents the show
    NoAnimations,   // DisableAnimation: from exported slide pictures
    WithAnimations, // capture of the running slide show
};

const char* GetConversionVariantName(ConversionVariant variant);

class CSingleConversionFactory {
public:
    virtual ~CSingleConversionFactory() = default;
    // Creates the conversion of presentation index and starts its thread.
    // Returns the running conversion (owned by the caller) or null.
    virtual CSingleConversion* Create(ConversionVariant variant, ConversionParams* params, int index) = 0;
};

// Starts the thread of a freshly constructed conversion; null (and the object
// destroyed) when the thread cannot be created.
CSingleConversion* StartConversionThread(std::unique_ptr<CSingleConversion> conversion);

// Makes a variant's conversion object (not yet started).
using ConversionCreator = std::function<std::unique_ptr<CSingleConversion>(ConversionParams* params, int index)>;

// Installs (or, with an empty function, removes) the creator of a variant in
// the process-wide factory. Done at start-up, before any run.
void SetConversionCreator(ConversionVariant variant, ConversionCreator creator);

// The process-wide factory: creates a variant through its installed creator;
// logs "Conversion variant %s is not available" and returns null for a variant
// that has none.
CSingleConversionFactory& GetConversionFactory();
