#pragma once

#include "data/schema/RegisterSchema.h"

#include <cstdint>
#include <functional>

class Engine;

// Makes up plausible, entirely fictional pupils, the same ones for the same
// seed on every machine: for demo registers and for measurements.
class PupilGenerator {
public:
    explicit PupilGenerator(std::uint64_t seed = 1) : state_(seed) {}

    // A pupil's values for the typed columns, in table order.
    using Pupil = RegisterSchema::Pupil;
    Pupil next();

    // Adds `count` pupils to table BD in one transaction. goOn, when given,
    // is asked before each pupil; false stops the work with a DbError and
    // nothing written.
    static void fill(Engine &engine, int count, std::uint64_t seed = 1, const std::function<bool()> &goOn = {});

private:
    std::uint32_t below(std::uint32_t n);
    std::uint64_t state_;
};
