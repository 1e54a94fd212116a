/*
 * Converts between the db date and time types and std::tm. ahora reads the clock set by
 * fijarReloj, or else the system's local time. sumarDias lets mktime carry an overflowing day into
 * the next month or year. The texts for people go through strftime, so they follow the process
 * locale.
 */
#include "engine/formato.h"

#include <cstdio>
#include <ctime>

namespace engine {

namespace {

std::tm aTm(const db::Fecha& f, const db::Hora& h) {
    std::tm t{};
    t.tm_year = f.anio - 1900;
    t.tm_mon = f.mes - 1;
    // A zero day is read as the first, so mktime and strftime always get a valid day of the month.
    t.tm_mday = f.dia ? f.dia : 1;
    t.tm_hour = h.hora;
    t.tm_min = h.minuto;
    t.tm_sec = h.segundo;
    // -1 lets mktime decide for itself whether daylight saving applies.
    t.tm_isdst = -1;
    return t;
}

std::string conFormato(const char* formato, const std::tm& t) {
    char b[128];
    // strftime answers 0 when the text does not fit in the 128 bytes, and the result is then the
    // empty string.
    size_t n = std::strftime(b, sizeof b, formato, &t);
    return std::string(b, n);
}

std::function<Momento()> gReloj;

}  // namespace

void fijarReloj(std::function<Momento()> reloj) { gReloj = std::move(reloj); }

Momento ahora() {
    if (gReloj) return gReloj();
    std::time_t s = std::time(nullptr);
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &s);
#else
    localtime_r(&s, &t);
#endif
    return {{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}, {t.tm_hour, t.tm_min, t.tm_sec, 0}};
}

db::Fecha sumarDias(const db::Fecha& f, int dias) {
    std::tm t = aTm(f, {12, 0, 0, 0});  // midday: no daylight-saving edge moves the day
    t.tm_mday += dias;
    // mktime normalizes the day in place: 2024-01-30 plus 3 gives tm_mday 33, which becomes
    // 2024-02-02.
    std::mktime(&t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

std::string fechaSql(const db::Fecha& f) { return db::textoFecha(f); }


std::string fechaCorta(const db::Fecha& f) { return conFormato("%x", aTm(f, {})); }
std::string horaLarga(const db::Hora& h) { return conFormato("%X", aTm({2000, 1, 1}, h)); }

}  // namespace engine
