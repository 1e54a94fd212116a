// The documents that receivable and payable lines point at, by the type
// code the lines store (the event type of the document).
#pragma once

#include "engine/referencias.h"

namespace handlers {

// Invoices, returns, debit and credit notes and advances of customers...
extern const engine::ConjuntoReferencias kDocumentosCliente;
// ... and of suppliers.
extern const engine::ConjuntoReferencias kDocumentosProveedor;

}  // namespace handlers
