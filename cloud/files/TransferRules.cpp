/*
 * Decides two things for a batch transfer from the arguments alone: how many files a row moves,
 * and what a reply means for the row and the batch. FilesOfRow takes the two shared tracks off a
 * row's count where the other lens fetches, removes or keeps them. JudgeTransferReply looks at the
 * engine error first and at the HTTP status after it; its verdict is for the caller to carry out,
 * as nothing is stored or shown here.
 */
#include "TransferRules.h"

#include "service/RecordingName.h"

int FilesOfRow(TransferMode mode, const QString& name, const QStringList& batchRows,
               const std::vector<SourceRow>& sourceRows) {
    const QString sibling = SiblingName(name);
    if (sibling.isEmpty())
        return 4;
    const bool rear = RecordingDirection(name) == u'R';
    if (mode == TransferMode::DeleteCloud) {
        for (const SourceRow& row : sourceRows) {
            // The || binds before the ?:, so 2 comes from an unchecked sibling, which still needs
            // the tracks, or from the rear row. With both rows checked the front gives 4 and the
            // rear 2, six files for the pair.
            if (row.name == sibling)
                return !row.checked || rear ? 2 : 4;
        }
        return 4;
    }
    // A copy from camera to cloud does not pass this test, so there both rows of a pair give 4.
    if (IsDownload(mode) && rear && batchRows.contains(sibling))
        return 2;
    return 4;
}

namespace {

bool IsCompanion(TransferStep step) {
    return step == TransferStep::Companion || step == TransferStep::CompanionAddress;
}

TransferVerdict Fails(const char* key, bool literal = false) {
    return {TransferVerdict::RowFails, key, literal, nullptr};
}

TransferVerdict Stops(const char* message) {
    return {TransferVerdict::Stop, nullptr, false, message};
}

}  // namespace

TransferVerdict JudgeTransferReply(TransferMode mode, TransferStep step, uint32_t error,
                                   uint32_t status, bool writeFault) {
    if (error != 0) {
        // The target file, not the network: say so, whichever file it was.
        if (writeFault)
            return Fails("create_file_error");
        return Fails("Fail", true);
    }
    switch (status) {
        case 200:
            return {};
        case 400:
        case 405:
        case 409:
        case 450:
            return Fails("Fail", true);
        case 401:
            return {TransferVerdict::SignOut, nullptr, false, "other_user_using_msg"};
        // This status ends the batch only in the two modes that read from the camera; in the
        // others it fails just the row. The row text "Fail" stays set either way.
        case 402: {
            TransferVerdict v = Fails("Fail", true);
            if (mode == TransferMode::CameraToLocal) {
                v.kind = TransferVerdict::Stop;
                v.message = "vod_limit_error_msg";
            } else if (mode == TransferMode::CameraToCloud) {
                v.kind = TransferVerdict::Stop;
                v.message = "cloud_limit_error_msg";
            }
            return v;
        }
        case 404:
            return Fails(mode == TransferMode::CameraToCloud ? "copy_to_cloud_fail_overwrite"
                                                             : "copy_to_internal_fail_overwrite");
        case 420:
        case 434:
            return Fails("same_file_error");
        case 422:
            return Stops("camera_busy");
        case 433:
            return Stops("cloud_upload_list_limit_error");
        case 452:
            return Stops("cloud_limit_error_msg");
        case 503:
            return Stops("server_check");
        case 500:
            // An error page is neither the companion nor its address.
            if (IsDownload(mode) && IsCompanion(step))
                return {TransferVerdict::CompanionMissing, nullptr, false, nullptr};
            return Fails("error_server_error");
        default:
            // No answer at all (status 0) or one nobody expects: the file did not arrive.
            if (IsDownload(mode) && IsCompanion(step))
                return {TransferVerdict::CompanionMissing, nullptr, false, nullptr};
            return Fails("Fail", true);
    }
}
