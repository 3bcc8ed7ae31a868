#include "platform/http/SocketErrors.h"

namespace kelvane::http {

namespace {

// An HTTP/2 failure before any answer: the request's stream was refused as the server went away
// (a GOAWAY whose last stream is an earlier one), so the server never processed it, and it can be
// sent again like a refused stream.
bool UnprocessedHttp2(CURLcode code, bool answerBegun) {
    return code == CURLE_HTTP2 && !answerBegun;
}

HttpErrorKind KindOf(CURLcode code, bool connected, bool answerBegun) {
    if (UnprocessedHttp2(code, answerBegun)) return HttpErrorKind::ConnectionLost;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpErrorKind::NameResolution;
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
        case CURLE_QUIC_CONNECT_ERROR:
            return HttpErrorKind::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT:
            return connected ? HttpErrorKind::Timeout : HttpErrorKind::ConnectFailed;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return HttpErrorKind::SecureConnection;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            return HttpErrorKind::ConnectionLost;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpErrorKind::Canceled;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR:
            return HttpErrorKind::Protocol;
        default:
            return HttpErrorKind::Other;
    }
}

// libcurl's own detail helps with network and TLS failures and holds nothing of the request's
// headers there; elsewhere its fixed text per code is enough.
bool ShowsDetail(HttpErrorKind kind) {
    return kind == HttpErrorKind::NameResolution || kind == HttpErrorKind::ConnectFailed ||
           kind == HttpErrorKind::SecureConnection || kind == HttpErrorKind::ConnectionLost;
}

}  // namespace

TransferFailure ClassifyFailure(CURLcode code, bool connected, bool answerBegun, std::string_view detail,
                                std::string_view fixed) {
    HttpErrorKind kind = KindOf(code, connected, answerBegun);
    // libcurl reports a chunked body it cannot read (a bare CR in a trailer field, say) as a
    // receive error: the server broke HTTP, the connection did not fail.
    if (code == CURLE_RECV_ERROR && detail.find("chunked-encoding") != std::string_view::npos)
        kind = HttpErrorKind::Protocol;
    if (ShowsDetail(kind) && !detail.empty()) return {kind, detail};
    if (UnprocessedHttp2(code, answerBegun)) return {kind, "the server went away before it took the request"};
    return {kind, fixed};
}

bool RaisesOnWrite(HttpErrorKind kind) {
    return kind == HttpErrorKind::NameResolution || kind == HttpErrorKind::ConnectFailed ||
           kind == HttpErrorKind::SecureConnection || kind == HttpErrorKind::Timeout ||
           kind == HttpErrorKind::Canceled;
}

}  // namespace kelvane::http
